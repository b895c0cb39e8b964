// The standard control classes the programs' windows and dialogs use: "Button" and "Static", and the
// controls dialogs hold beyond them: Edit (single line), ComboBox (drop-down list), ListBox and ScrollBar.
// Their styles, messages and the scroll bars' calls are the window manager's (user/control_messages.h).
// RegisterStandardControls registers them once per process (the framework's control wrappers call it
// before creating one).
#pragma once
#include "user/control_messages.h"

// The next (or previous) control of the dialog group of `control` within `dialog`: groups start at a
// WS_GROUP control; hidden and disabled controls are skipped. The control itself when it is alone.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

namespace tavrin::controls {
// Registers "Button" and "Static", and the dialog controls (idempotent, thread-safe).
void RegisterStandardControls();
// Registers "#32770", "Edit", "ComboBox", "ListBox", "ComboLBox" and "ScrollBar" (idempotent); the
// standard controls' registration includes it.
void RegisterDialogControls();
}  // namespace tavrin::controls

// Text collation in the manner of the multibyte code page (case-sensitive): CSTR_LESS_THAN (1),
// CSTR_EQUAL (2), CSTR_GREATER_THAN (3); 0 on bad arguments.
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;
constexpr DWORD LOCALE_USER_DEFAULT = 0x0400;
int CompareString(DWORD locale, DWORD flags, LPCSTR a, int lengthA, LPCSTR b, int lengthB);
