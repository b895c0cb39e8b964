// TavrinAdmin's view switch (Server Manager <-> Device Mapping: the menu bar and toolbar changed, the
// panes laid out and every one of them painted anew) with its windows shown on an X display, against the
// same with no display, in one process:
//   - the switch's time on the user-interface thread, from the command to the last pane painted, X11
//     against headless (goal <= 1.3);
//   - the X11 presenter's share of that time: the user-interface thread's time inside the presenter's
//     calls over the switch's (goal < 0.2).
// A run is --rounds rounds, each a headless phase and an X11 phase (which comes first alternates), each
// phase --switches timed switches after two untimed ones, back to back. A run's ratio is the median of its
// rounds' ratios (the median X11 switch of a round over its median headless one: a machine whose other
// work comes and goes slows both phases of a round alike); its share is of all its X11 switches. The
// user-interface thread's processor time in a switch is printed beside them. The display is a private
// Xvfb server. Each run's figures are printed with the machine's load and whether each goal was met, then
// the minimum, median and maximum over the runs.
//
//   switch_bench [--runs 5] [--rounds 10] [--switches 6] [--servers 8] [--devices 14]
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "admin/Resource.h"
#include "admin_program.h"
#include "bench_util.h"
#include "gui/desktop.h"
#include "testsupport/xvfb.h"
#include "user/window_manager.h"
#include "user/windows.h"
// Xlib last: its macros meet the window layer's names.
#include <X11/Xlib.h>

namespace {

namespace gui = tavrin::gui;
namespace draw = tavrin::draw;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Options {
  int runs = 5;
  int rounds = 10;
  int switches = 6;
  int servers = 8;
  int devices = 14;
};

// The time the user-interface thread spends inside the calls of the presenters added between two of
// these: the first (added before them) notes when each call starts, the second (added after them) adds
// up to there. The desktop calls its presenters in the order they were added.
class PresenterClock {
 public:
  explicit PresenterClock(std::thread::id ui) : before_(*this), after_(*this), ui_(ui) {}

  gui::Presenter& Before() { return before_; }
  gui::Presenter& After() { return after_; }
  Clock::duration Inside() const { return inside_; }
  long Damages() const { return damages_; }
  long long DamagedPixels() const { return damagedPixels_; }
  void Reset() {
    inside_ = {};
    damages_ = 0;
    damagedPixels_ = 0;
  }

 private:
  struct Edge : gui::Presenter {
    explicit Edge(PresenterClock& clock, bool first) : clock(clock), first(first) {}
    void Mark() {
      if (std::this_thread::get_id() != clock.ui_) return;
      const auto now = Clock::now();
      if (first) clock.start_ = now;
      else if (clock.start_ != Clock::time_point{}) clock.inside_ += now - clock.start_;
      if (!first) clock.start_ = {};
    }
    void SurfaceChanged(gui::SurfaceId) override { Mark(); }
    void SurfaceDestroyed(gui::SurfaceId) override { Mark(); }
    void SurfaceDamaged(gui::SurfaceId id, const draw::Rect& rect) override {
      if (first && std::this_thread::get_id() == clock.ui_) {  // counted before the presenters' time starts
        gui::SurfaceState state;
        if (gui::TheDesktop().State(id, state)) {
          const draw::Rect part = rect.intersect({0, 0, state.rect.width(), state.rect.height()});
          ++clock.damages_;
          clock.damagedPixels_ += static_cast<long long>(part.width()) * part.height();
        }
      }
      Mark();
    }
    void StackChanged() override { Mark(); }
    void FocusChanged(gui::SurfaceId) override { Mark(); }
    PresenterClock& clock;
    const bool first;
  };
  struct Before : Edge {
    explicit Before(PresenterClock& clock) : Edge(clock, true) {}
  } before_;
  struct After : Edge {
    explicit After(PresenterClock& clock) : Edge(clock, false) {}
  } after_;
  std::thread::id ui_;
  Clock::time_point start_{};
  Clock::duration inside_{};
  long damages_ = 0;
  long long damagedPixels_ = 0;
};

// The program, switching its view as a person does.
class Program {
 public:
  Program(int servers, int devices) : program_("switch-bench", servers, devices) { Settle(); }

  // Functions > Server Manager, or Device Mapping, as the menu sends it, and everything it leaves to paint.
  void Switch() {
    serverManager_ = !serverManager_;
    program_.Frame()->SendMessage(WM_COMMAND, serverManager_ ? ID_FUNCTION_SERVER_MANAGER : ID_FUNCTION_DEVICE_MAPPING,
                                  0);
    Settle();
  }

 private:
  // Runs the thread's messages until none is left (the paints among them).
  static void Settle() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }

  bench::AdminProgram program_;
  bool serverManager_ = false;
};

// The calling thread's processor time.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Phase {
  std::vector<double> seconds;    // each switch's
  std::vector<double> processor;  // the user-interface thread's processor time in each
  double inside = 0;            // the presenters' time within them
  double total = 0;
  long damages = 0;
  long long damagedPixels = 0;
};

Phase Switches(Program& program, PresenterClock& clock, int count) {
  program.Switch();
  program.Switch();
  Phase phase;
  clock.Reset();
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    const double processor = ThreadSeconds();
    program.Switch();
    phase.processor.push_back(ThreadSeconds() - processor);
    phase.seconds.push_back(Seconds(Clock::now() - start).count());
  }
  phase.inside = Seconds(clock.Inside()).count();
  for (double s : phase.seconds) phase.total += s;
  phase.damages = clock.Damages();
  phase.damagedPixels = clock.DamagedPixels();
  return phase;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bench::ParseNumbers(argc, argv, {{"--runs", &options.runs}, {"--rounds", &options.rounds},
                                   {"--switches", &options.switches}, {"--servers", &options.servers},
                                   {"--devices", &options.devices}});
  const std::string xvfbProgram = tavrin::test::XvfbServer::Find();
  if (xvfbProgram.empty()) {
    fprintf(stderr, "Xvfb is not installed\n");
    return 1;
  }
  tavrin::test::XvfbServer xvfb;
  if (!xvfb.Start(xvfbProgram, 1280, 1024)) {
    fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // The display is started and stopped by the phases themselves, never by the environment.
  setenv("TAVRIN_DISPLAY", "headless", 1);
  Display* x = XOpenDisplay(xvfb.name().c_str());  // to wait until the server has done what it was asked
  if (!x) {
    fprintf(stderr, "Xvfb does not answer\n");
    return 1;
  }
  gui::Desktop& desktop = gui::TheDesktop();
  PresenterClock clock(std::this_thread::get_id());
  desktop.AddPresenter(&clock.Before());

  std::vector<double> ratios, shares, loads;
  bool allMet = true;
  {
    Program program(options.servers, options.devices);
    for (int run = 1; run <= options.runs; ++run) {
      std::vector<double> headless, x11, headlessProcessor, x11Processor, roundRatios;
      double inside = 0, total = 0;
      long damages = 0;
      long long damagedPixels = 0;
      for (int round = 0; round < options.rounds; ++round) {
        double roundMedian[2] = {};  // headless, X11
        for (int turn = 0; turn < 2; ++turn) {
          const bool onX = (turn == 0) == (round % 2 == 1);
          if (onX) {
            if (!tavrin::win::StartX11Display(xvfb.name())) {
              fprintf(stderr, "the X11 display did not start\n");
              return 1;
            }
            desktop.AddPresenter(&clock.After());
          }
          const Phase phase = Switches(program, clock, options.switches);
          roundMedian[onX] = bench::Median(phase.seconds);
          if (onX) {
            desktop.RemovePresenter(&clock.After());
            tavrin::win::StopDisplay();
            XSync(x, False);  // the server idle again before the next phase
            x11.insert(x11.end(), phase.seconds.begin(), phase.seconds.end());
            x11Processor.insert(x11Processor.end(), phase.processor.begin(), phase.processor.end());
            inside += phase.inside;
            total += phase.total;
          } else {
            headless.insert(headless.end(), phase.seconds.begin(), phase.seconds.end());
            headlessProcessor.insert(headlessProcessor.end(), phase.processor.begin(), phase.processor.end());
            damages += phase.damages;
            damagedPixels += phase.damagedPixels;
          }
        }
        roundRatios.push_back(roundMedian[1] / roundMedian[0]);
      }
      // Each round's two phases ran side by side on the machine as it was then: their ratios are compared.
      const double ratio = bench::Median(roundRatios);
      const double share = total > 0 ? inside / total : 0;
      const double load = bench::LoadAverage();
      const bool met = ratio <= 1.3 && share < 0.2;
      allMet = allMet && met;
      ratios.push_back(ratio);
      shares.push_back(share);
      loads.push_back(load);
      const double switches = static_cast<double>(headless.size());
      printf("run %d: switch headless %.1f ms, X11 %.1f ms: ratio %.2f (%s); presenter's share %.3f (%s); "
             "processor time headless %.1f ms, X11 %.1f ms; %.0f damages of %.0f kpixels a switch; load %.2f\n",
             run, 1000 * bench::Median(headless), 1000 * bench::Median(x11), ratio, ratio <= 1.3 ? "met" : "NOT met",
             share, share < 0.2 ? "met" : "NOT met", 1000 * bench::Median(headlessProcessor),
             1000 * bench::Median(x11Processor), damages / switches, damagedPixels / switches / 1000, load);
      fflush(stdout);
    }
  }
  desktop.RemovePresenter(&clock.Before());
  XCloseDisplay(x);
  auto report = [](const char* what, std::vector<double> values, const char* goal) {
    std::sort(values.begin(), values.end());
    printf("%-34s min %.3f  median %.3f  max %.3f   (goal %s)\n", what, values.front(), values[values.size() / 2],
           values.back(), goal);
  };
  printf("%d runs of %d rounds x %d switches, %d servers x %d devices:\n", options.runs, options.rounds,
         options.switches, options.servers, options.devices);
  report("switch time, X11 / headless", ratios, "<= 1.3");
  report("X11 presenter's share of it", shares, "< 0.2");
  report("load (one minute)", loads, "-");
  printf("goals met in every run: %s\n", allMet ? "yes" : "no");
  return 0;
}
