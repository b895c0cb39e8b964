// What CreateEx hands PreCreateWindow.
#pragma once
#include "mfc/wnd.h"

namespace mfc::detail {

// CreateEx's arguments as a CREATESTRUCT.
inline CREATESTRUCT CreateStructOf(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                   int width, int height, HWND parent, UINT_PTR id, LPVOID param) {
  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hMenu = reinterpret_cast<HMENU>(id);
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  return cs;
}

}  // namespace mfc::detail
