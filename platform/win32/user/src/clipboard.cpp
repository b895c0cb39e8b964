// The clipboard: CF_TEXT over the window core's clipboard text (the X display's CLIPBOARD selection
// where there is one), opened by one thread at a time.
#include <cstring>
#include <mutex>
#include <string>

#include "draw/text.h"
#include "gui/desktop.h"
#include "winsys/global_memory.h"
#include "user/control_window.h"
#include "window_internal.h"

namespace {

constexpr DWORD kErrorClipboardNotOpen = 1418;

struct Clipboard {
  std::mutex lock;
  DWORD openedBy = 0;        // the thread that has it open; 0 for none
  HGLOBAL placed = nullptr;  // what SetClipboardData was given, published at the close
  bool emptied = false;      // EmptyClipboard ran since it was opened
  HGLOBAL given = nullptr;   // what GetClipboardData handed out
};

Clipboard& TheClipboard() {
  static auto* clipboard = new Clipboard;  // never destroyed: a window may close it during exit
  return *clipboard;
}

// With the lock held: whether the calling thread has it open (else ERROR_CLIPBOARD_NOT_OPEN).
bool OpenedHere(Clipboard& c) {
  if (c.openedBy == GetCurrentThreadId()) return true;
  SetLastError(kErrorClipboardNotOpen);
  return false;
}

void Drop(HGLOBAL& block) {
  if (block) GlobalFree(block);
  block = nullptr;
}

std::string Utf8Of1252(const char* text, size_t length) {
  std::string utf8;
  for (size_t i = 0; i < length; ++i)
    utf8 += tavrin::draw::Utf8Of(tavrin::draw::CodePointOf1252(static_cast<unsigned char>(text[i])));
  return utf8;
}

std::string AnsiOfUtf8(const std::string& utf8) {
  std::string text;
  for (char32_t c : tavrin::draw::CodePoints(utf8, true)) text += static_cast<char>(tavrin::draw::Byte1252Of(c));
  return text;
}

// The text of a CF_TEXT block: up to its terminating zero, within the block.
std::string TextOfBlock(HGLOBAL block) {
  const auto* bytes = static_cast<const char*>(GlobalLock(block));
  if (!bytes) return {};
  const std::string text(bytes, strnlen(bytes, GlobalSize(block)));
  GlobalUnlock(block);
  return text;
}

}  // namespace

BOOL OpenClipboard(HWND) {
  Clipboard& c = TheClipboard();
  std::lock_guard guard(c.lock);
  if (c.openedBy && c.openedBy != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.openedBy = GetCurrentThreadId();
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& c = TheClipboard();
  std::lock_guard guard(c.lock);
  if (!OpenedHere(c)) return FALSE;
  Drop(c.placed);
  Drop(c.given);
  c.emptied = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  Clipboard& c = TheClipboard();
  std::lock_guard guard(c.lock);
  if (!OpenedHere(c)) return nullptr;
  if (format != CF_TEXT || !data || !GlobalSize(data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Drop(c.placed);
  c.placed = data;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  {
    Clipboard& c = TheClipboard();
    std::lock_guard guard(c.lock);
    if (!OpenedHere(c)) return nullptr;
    if (format != CF_TEXT) return nullptr;
  }
  // Asked outside the lock: the display's clipboard may take its time to answer.
  const std::string text = AnsiOfUtf8(tavrin::gui::TheDesktop().ClipboardText());
  if (text.empty()) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!block) return nullptr;
  memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  Clipboard& c = TheClipboard();
  std::lock_guard guard(c.lock);
  Drop(c.given);
  c.given = block;
  return block;
}

BOOL CloseClipboard() {
  Clipboard& c = TheClipboard();
  std::lock_guard guard(c.lock);  // published in the order the threads closed it
  if (!OpenedHere(c)) return FALSE;
  if (c.placed) {
    const std::string text = TextOfBlock(c.placed);
    tavrin::gui::TheDesktop().SetClipboardText(Utf8Of1252(text.data(), text.size()));
  } else if (c.emptied) {
    tavrin::gui::TheDesktop().SetClipboardText({});
  }
  Drop(c.placed);
  Drop(c.given);
  c.emptied = false;
  c.openedBy = 0;
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  return format == CF_TEXT && !tavrin::gui::TheDesktop().ClipboardText().empty();
}

namespace tavrin::controls::detail {

bool PutClipboardText(HWND owner, const std::string& text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  if (!block) return false;
  memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  if (!OpenClipboard(owner)) {
    GlobalFree(block);
    return false;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
  return true;
}

std::string ClipboardTextFor(HWND owner) {
  if (!OpenClipboard(owner)) return {};
  HANDLE data = GetClipboardData(CF_TEXT);
  const std::string text = data ? TextOfBlock(data) : std::string();
  CloseClipboard();
  return text;
}

}  // namespace tavrin::controls::detail
