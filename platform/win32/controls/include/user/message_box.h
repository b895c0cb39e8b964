// Message boxes, dialogs of the system's own (user/dialog.h); their MB_* styles and ID* answers are the
// window manager's (user/user.h).
#pragma once
#include <functional>
#include <string>

#include "user/user.h"

// Message boxes: answered by the sink that tests install; else with TAVRIN_MSGBOX_ANSWER when that variable
// holds a number; else, with a display, by the person at a modal dialog window (Enter, Escape, Tab and the
// mouse on its buttons); else with the default button. An answered box is one line on stderr.
int MessageBox(HWND hwnd, LPCSTR text, LPCSTR caption, UINT type);

namespace tavrin {

using MessageBoxSink = std::function<int(const std::string& text, const std::string& caption, UINT type)>;
// Installs (or, with an empty function, removes) the answerer of MessageBox for this process.
void SetMessageBoxSink(MessageBoxSink sink);

}  // namespace tavrin
