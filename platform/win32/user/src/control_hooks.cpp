// The common controls' hooks (user/control_hooks.h), asked for on first use.
#include "user/control_hooks.h"

// Defined by the common controls; null in a program without them.
extern "C" void tavrin_comctl_control_hooks(tavrin::controls::ControlHooks* hooks) __attribute__((weak));

namespace tavrin::controls {

const ControlHooks& InstalledControlHooks() {
  static const ControlHooks hooks = [] {
    ControlHooks filled;
    if (tavrin_comctl_control_hooks) tavrin_comctl_control_hooks(&filled);
    return filled;
  }();
  return hooks;
}

}  // namespace tavrin::controls
