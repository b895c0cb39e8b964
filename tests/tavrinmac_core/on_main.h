// For tests whose person acts from a thread of its own: a call run on the main run loop, waited for.
#pragma once
#include <chrono>
#include <future>

#include "cocoa/Foundation.h"
#include "testsupport/sanitizers.h"

namespace tavrinmac::test {

// What a watched thread (a person's, on Xvfb) does when the main thread leaves one of its calls
// unanswered for 2 s (more under a sanitizer): it fails the test, says why and shows every thread (it does
// not return).
inline thread_local void (*t_unanswered)(const char* what) = nullptr;

// Runs the call on the main thread and waits for its answer. Never from the main thread itself (nor from
// a condition the main thread checks): it would wait for itself.
template <class F>
auto OnMain(F call) -> decltype(call()) {
  std::promise<decltype(call())> answer;
  auto answered = answer.get_future();
  NSRunLoop::mainRunLoop()->Enqueue([&] { answer.set_value(call()); }, 0);
  if (t_unanswered && answered.wait_for(tavrin::test::kAnswerAllowance) != std::future_status::ready)
    t_unanswered("a look at the windows");
  return answered.get();
}

}  // namespace tavrinmac::test
