// The registration of the control classes: the standard controls and the dialog class, and all the classes
// a dialog template may name (the common controls' through their hooks).
#include <mutex>

#include "../dialog_internal.h"
#include "gdi/user_draw.h"
#include "user/control_hooks.h"
#include "user/control_window.h"
#include "user/controls.h"
#include "user/dialog.h"

namespace tavrin::controls {

void RegisterStandardControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    detail::RegisterControlClass("Button", detail::ButtonProcedure(), CS_DBLCLKS);
    detail::RegisterControlClass("Static", detail::StaticProcedure());
    RegisterDialogControls();
  });
}

void RegisterDialogControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    using detail::RegisterControlClass;
    RegisterControlClass(WC_DIALOG, DefDlgProc, CS_DBLCLKS | CS_SAVEBITS,
                         reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1)));
    RegisterControlClass("Edit", detail::EditProcedure(), CS_DBLCLKS);
    RegisterControlClass("ListBox", detail::ListBoxProcedure(), CS_DBLCLKS);
    RegisterControlClass("ComboLBox", detail::ListBoxProcedure(), CS_SAVEBITS);
    RegisterControlClass("ComboBox", detail::ComboProcedure(), CS_DBLCLKS);
    RegisterControlClass("ScrollBar", detail::ScrollBarProcedure(), CS_DBLCLKS);
  });
}

namespace detail {

void RegisterTemplateClasses() {
  RegisterStandardControls();
  if (InstalledControlHooks().registerClasses) InstalledControlHooks().registerClasses();
}

}  // namespace detail

}  // namespace tavrin::controls
