// A window's frame as DefWindowProc handles it: the caption with its system-menu icon and its minimise,
// maximise (or restore) and close buttons, the sizing border, their hit tests and painting, the modal
// loops that move and size a window by the mouse or the keys, and the system commands.
#include <algorithm>
#include <string>

#include "menus/menu_internal.h"
#include "user/control_messages.h"
#include "window_internal.h"

namespace tavrin::win::detail {

namespace {

// The properties WM_SETICON keeps a window's icons in, and the caption button held down.
constexpr char kBigIconProp[] = "tavrin.icon.big";
constexpr char kSmallIconProp[] = "tavrin.icon.small";
constexpr char kPushedProp[] = "tavrin.caption.pushed";

constexpr int kKeyStep = 8;  // pixels an arrow key moves a window or an edge

struct FrameFacts {
  RECT window{};  // window coordinates
  RECT client{};
  DWORD style = 0, exStyle = 0;
  std::string title;
  bool active = false;
};

bool Facts(HWND hwnd, FrameFacts& facts) {
  std::lock_guard guard(Table().lock);
  auto w = Find(hwnd);
  if (!w) return false;
  facts.window = RECT{0, 0, w->Width(), w->Height()};
  facts.client = w->client;
  facts.style = w->style;
  facts.exStyle = w->exStyle;
  facts.title = w->title;
  facts.active = Table().foreground == RootLocked(hwnd);
  return true;
}

bool Sizable(DWORD style) { return (style & WS_THICKFRAME) && !(style & (WS_MAXIMIZE | WS_MINIMIZE)); }

// The redraw of the frame alone (the client area keeps what it has).
void RedrawFrame(HWND hwnd) {
  const RECT none{0, 0, 0, 0};
  Invalidate(hwnd, &none, false, true, false);
  UpdateWindow(hwnd);
}

void DrawGlyph(HDC dc, const RECT& box, LRESULT button, bool zoomed, COLORREF ink) {
  HBRUSH brush = CreateSolidBrush(ink);
  auto fill = [&](int l, int t, int r, int b) {
    RECT part{box.left + l, box.top + t, box.left + r, box.top + b};
    FillRect(dc, &part, brush);
  };
  auto frame = [&](int l, int t, int r, int b) {  // an outline with a thick top, as a window's
    fill(l, t, r, t + 2);
    fill(l, t, l + 1, b);
    fill(r - 1, t, r, b);
    fill(l, b - 1, r, b);
  };
  const int w = box.right - box.left, h = box.bottom - box.top;
  const int x = (w - 9) / 2, y = (h - 9) / 2;  // a 9 by 9 glyph in the middle
  if (button == HTMINBUTTON) {
    fill(x + 1, y + 7, x + 7, y + 9);
  } else if (button == HTMAXBUTTON && !zoomed) {
    frame(x, y, x + 9, y + 9);
  } else if (button == HTMAXBUTTON) {  // restore: two windows, one behind the other
    frame(x + 2, y, x + 9, y + 6);
    RECT front{box.left + x, box.top + y + 3, box.left + x + 7, box.top + y + 9};
    FillRect(dc, &front, GetSysColorBrush(COLOR_BTNFACE));
    frame(x, y + 3, x + 7, y + 9);
  } else {  // close: a cross two pixels wide, across the box
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    constexpr int inset = 4;
    for (int d = 0; d < 2; ++d) {
      MoveToEx(dc, box.left + inset + d, box.top + inset, nullptr);
      LineTo(dc, box.right - inset + d, box.bottom - inset);
      MoveToEx(dc, box.right - inset - 1 + d, box.top + inset, nullptr);
      LineTo(dc, box.left + inset - 1 + d, box.bottom - inset);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
  }
  DeleteObject(brush);
}

void DrawButton(HDC dc, RECT box, LRESULT button, bool pushed, bool enabled, bool zoomed) {
  if (RectEmpty(box)) return;
  FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
  RECT edge = box;
  DrawEdge(dc, &edge, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  if (pushed) OffsetRect(&box, 1, 1);
  if (!enabled) {  // embossed, as a disabled control's text
    RECT light = box;
    OffsetRect(&light, 1, 1);
    DrawGlyph(dc, light, button, zoomed, GetSysColor(COLOR_BTNHIGHLIGHT));
  }
  DrawGlyph(dc, box, button, zoomed, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

bool ButtonEnabled(DWORD style, LRESULT button) {
  if (button == HTMINBUTTON) return style & WS_MINIMIZEBOX;
  if (button == HTMAXBUTTON) return style & WS_MAXIMIZEBOX;
  return true;
}

// The message loops of the frame: the next message of the thread, or false once WM_QUIT came (put back
// for the loop outside).
bool NextMessage(MSG& msg) {
  if (GetMessage(&msg, nullptr, 0, 0) > 0) return true;
  PostQuitMessage(static_cast<int>(msg.wParam));
  return false;
}

bool IsMouseMove(UINT m) { return m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE; }
bool IsRelease(UINT m) { return m == WM_LBUTTONUP || m == WM_NCLBUTTONUP; }
bool IsPress(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_NCLBUTTONDOWN || m == WM_NCLBUTTONDBLCLK ||
         m == WM_RBUTTONDOWN || m == WM_NCRBUTTONDOWN;
}
bool IsKeyMessage(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

// A caption button held down: pushed while the mouse is over it, its command when released there.
bool TrackButton(HWND hwnd, LRESULT button) {
  SetFrameCapture(hwnd);
  bool inside = true;
  SetProp(hwnd, kPushedProp, reinterpret_cast<HANDLE>(button));
  RedrawFrame(hwnd);
  MSG msg;
  while (GetCapture() == hwnd && NextMessage(msg)) {
    if (IsMouseMove(msg.message)) {
      const bool now = FrameHitTest(hwnd, msg.pt) == button;
      if (now != inside) {
        inside = now;
        SetProp(hwnd, kPushedProp, reinterpret_cast<HANDLE>(inside ? button : 0));
        RedrawFrame(hwnd);
      }
    } else if (IsRelease(msg.message)) {
      inside = FrameHitTest(hwnd, msg.pt) == button;
      break;
    } else if (!IsKeyMessage(msg.message) && !IsPress(msg.message)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  const bool mine = GetCapture() == hwnd;
  if (mine) ReleaseCapture();
  RemoveProp(hwnd, kPushedProp);
  if (IsWindow(hwnd)) RedrawFrame(hwnd);
  return inside && mine;
}

// The limits of a window's size and its maximised place, as the window answers WM_GETMINMAXINFO.
MINMAXINFO MinMaxInfo(HWND hwnd) {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  const RECT screen = ScreenRect();
  // Maximised, the border lies just outside the work area.
  const int border = FrameInsets(style & ~WS_CAPTION, exStyle).left;
  MINMAXINFO info{};
  info.ptMaxPosition = POINT{work.left - border, work.top - border};
  info.ptMaxSize = POINT{work.right - work.left + 2 * border, work.bottom - work.top + 2 * border};
  info.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  info.ptMaxTrackSize = POINT{screen.right - screen.left + 12, screen.bottom - screen.top + 12};
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

}  // namespace

RECT MaximizedRect(HWND hwnd) {
  const MINMAXINFO info = MinMaxInfo(hwnd);
  return RECT{info.ptMaxPosition.x, info.ptMaxPosition.y, info.ptMaxPosition.x + info.ptMaxSize.x,
              info.ptMaxPosition.y + info.ptMaxSize.y};
}

namespace {

// The edges WM_SIZING names, as flags.
constexpr int kLeft = 1, kRight = 2, kTop = 4, kBottom = 8;

int EdgesOf(WPARAM wmsz) {
  switch (wmsz) {
    case WMSZ_LEFT: return kLeft;
    case WMSZ_RIGHT: return kRight;
    case WMSZ_TOP: return kTop;
    case WMSZ_TOPLEFT: return kTop | kLeft;
    case WMSZ_TOPRIGHT: return kTop | kRight;
    case WMSZ_BOTTOM: return kBottom;
    case WMSZ_BOTTOMLEFT: return kBottom | kLeft;
    case WMSZ_BOTTOMRIGHT: return kBottom | kRight;
    default: return 0;
  }
}

WPARAM WmszOf(int edges) {
  static const WPARAM byEdges[16] = {0,          WMSZ_LEFT,       WMSZ_RIGHT,       0, WMSZ_TOP, WMSZ_TOPLEFT,
                                     WMSZ_TOPRIGHT, 0,            WMSZ_BOTTOM,      WMSZ_BOTTOMLEFT,
                                     WMSZ_BOTTOMRIGHT, 0,         0,                0, 0,        0};
  return byEdges[edges & 15];
}

// `start` moved by (dx, dy): the whole window for a move, its `edges` for a size, kept within the
// window's size limits by its opposite edges.
RECT Dragged(const RECT& start, int edges, int dx, int dy, const MINMAXINFO& limits) {
  RECT r = start;
  if (!edges) {
    OffsetRect(&r, dx, dy);
    return r;
  }
  const auto clampWidth = [&](int w) { return std::clamp(w, static_cast<int>(limits.ptMinTrackSize.x), std::max(static_cast<int>(limits.ptMinTrackSize.x), static_cast<int>(limits.ptMaxTrackSize.x))); };
  const auto clampHeight = [&](int h) { return std::clamp(h, static_cast<int>(limits.ptMinTrackSize.y), std::max(static_cast<int>(limits.ptMinTrackSize.y), static_cast<int>(limits.ptMaxTrackSize.y))); };
  if (edges & kLeft) r.left = r.right - clampWidth(r.right - (start.left + dx));
  if (edges & kRight) r.right = r.left + clampWidth(start.right + dx - r.left);
  if (edges & kTop) r.top = r.bottom - clampHeight(r.bottom - (start.top + dy));
  if (edges & kBottom) r.bottom = r.top + clampHeight(start.bottom + dy - r.top);
  return r;
}

// Places the window at a screen rectangle (a child's in its parent's client coordinates).
void PlaceAt(HWND hwnd, RECT screen, bool sizing) {
  if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD)
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&screen), 2);
  SetWindowPos(hwnd, nullptr, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
               SWP_NOZORDER | SWP_NOACTIVATE | (sizing ? 0 : SWP_NOSIZE));
}

// The modal move (edges 0) or size loop. By the mouse (`byMouse`, the button held since `start`) it
// follows the pointer until the button is let go; by the keys the arrows move the window or, for a
// size, the first arrow picks the edge that the next ones move, and the mouse may take over. Return or a
// click ends it, Escape puts the window back.
void MoveSizeLoop(HWND hwnd, int edges, bool sizing, bool byMouse, POINT start) {
  RECT original{};
  GetWindowRect(hwnd, &original);
  const MINMAXINFO limits = MinMaxInfo(hwnd);
  SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  SetFrameCapture(hwnd);
  RECT shown = original;
  int dx = 0, dy = 0;       // the drag so far
  bool anchored = byMouse;  // by the keys, the mouse moves the window from where it is first seen
  POINT anchor = start;
  int keyDx = 0, keyDy = 0;  // what the keys added to a drag the mouse took over
  bool cancelled = false;
  auto apply = [&] {
    RECT proposed = Dragged(original, sizing ? edges : 0, dx, dy, limits);
    SendMessage(hwnd, sizing ? WM_SIZING : WM_MOVING, sizing ? WmszOf(edges) : 0, reinterpret_cast<LPARAM>(&proposed));
    if (EqualRect(&proposed, &shown)) return;
    shown = proposed;
    PlaceAt(hwnd, shown, sizing);
    UpdateWindow(hwnd);
  };
  MSG msg;
  while (GetCapture() == hwnd && NextMessage(msg)) {
    const UINT m = msg.message;
    if (IsMouseMove(m)) {
      if (!anchored) {
        anchored = true;
        anchor = msg.pt;
        keyDx = dx;
        keyDy = dy;
        continue;
      }
      if (sizing && !edges) continue;  // by the keys, no edge picked yet
      dx = keyDx + msg.pt.x - anchor.x;
      dy = keyDy + msg.pt.y - anchor.y;
      apply();
    } else if (IsRelease(m)) {
      if (byMouse) break;
    } else if (IsPress(m)) {
      if (!byMouse) break;
    } else if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
      const int key = static_cast<int>(msg.wParam);
      if (key == VK_RETURN) break;
      if (key == VK_ESCAPE) {
        cancelled = true;
        break;
      }
      const int stepX = key == VK_LEFT ? -kKeyStep : key == VK_RIGHT ? kKeyStep : 0;
      const int stepY = key == VK_UP ? -kKeyStep : key == VK_DOWN ? kKeyStep : 0;
      if (!stepX && !stepY) continue;
      if (sizing) {
        // An arrow across the edges held picks its edge too; along them it moves them.
        const int edge = key == VK_LEFT ? kLeft : key == VK_RIGHT ? kRight : key == VK_UP ? kTop : kBottom;
        const int axis = stepX ? (kLeft | kRight) : (kTop | kBottom);
        if (!(edges & axis)) {
          edges |= edge;
          continue;
        }
      }
      dx += stepX;
      dy += stepY;
      keyDx += stepX;
      keyDy += stepY;
      apply();
    } else if (!IsKeyMessage(m) && m != WM_RBUTTONUP && m != WM_NCRBUTTONUP) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (!IsWindow(hwnd)) return;
  if (cancelled && !EqualRect(&shown, &original)) PlaceAt(hwnd, original, sizing);
  SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace

CaptionParts CaptionLayout(DWORD style, DWORD exStyle, int width) {
  CaptionParts parts;
  const int caption = CaptionHeight(style, exStyle);
  if (!caption) return parts;
  const int edge = FrameInsets(style, exStyle).left;
  parts.bar = RECT{edge, edge, width - edge, edge + caption - 1};
  if (!(style & WS_SYSMENU)) return parts;
  // Buttons a caption less 4 wide, inset 2 in the bar; the close button apart from the other two.
  const int buttonWidth = caption - 4, top = parts.bar.top + 2, bottom = parts.bar.bottom - 2;
  parts.close = RECT{parts.bar.right - 2 - buttonWidth, top, parts.bar.right - 2, bottom};
  if ((style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) && !(exStyle & WS_EX_TOOLWINDOW)) {
    parts.maximize = RECT{parts.close.left - 2 - buttonWidth, top, parts.close.left - 2, bottom};
    parts.minimize = RECT{parts.maximize.left - buttonWidth, top, parts.maximize.left, bottom};
  }
  if (!(exStyle & WS_EX_TOOLWINDOW)) parts.icon = RECT{parts.bar.left, parts.bar.top, parts.bar.left + caption, parts.bar.bottom};
  return parts;
}

LRESULT FrameHitTest(HWND hwnd, POINT screen) {
  FrameFacts f;
  POINT origin;
  {
    std::lock_guard guard(Table().lock);
    auto window = Find(hwnd);
    if (!window) return HTNOWHERE;
    origin = ScreenOrigin(*window);
  }
  if (!Facts(hwnd, f)) return HTNOWHERE;
  const POINT p{screen.x - origin.x, screen.y - origin.y};
  if (!PtInRect(&f.window, p)) return HTNOWHERE;
  if (PtInRect(&f.client, p)) return HTCLIENT;
  if (tavrin::win::menus::BarContains(hwnd, p)) return HTMENU;
  if (LRESULT bar = ScrollBarHitTest(hwnd, p); bar != HTNOWHERE) return bar;
  const CaptionParts parts = CaptionLayout(f.style, f.exStyle, f.window.right);
  if (PtInRect(&parts.bar, p)) {
    if (PtInRect(&parts.close, p)) return HTCLOSE;
    if (PtInRect(&parts.maximize, p)) return HTMAXBUTTON;
    if (PtInRect(&parts.minimize, p)) return HTMINBUTTON;
    if (PtInRect(&parts.icon, p)) return HTSYSMENU;
    return HTCAPTION;
  }
  const int edge = FrameInsets(f.style, f.exStyle).left;
  if (Sizable(f.style) && edge > 0) {
    // The corners reach along the edges as far as a caption is high, so that they are easy to take.
    const int corner = edge + GetSystemMetrics(SM_CYCAPTION);
    const bool left = p.x < edge, right = p.x >= f.window.right - edge;
    const bool top = p.y < edge, bottom = p.y >= f.window.bottom - edge;
    const bool nearLeft = p.x < corner, nearRight = p.x >= f.window.right - corner;
    const bool nearTop = p.y < corner, nearBottom = p.y >= f.window.bottom - corner;
    if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
    if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
    if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
    if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
  }
  return HTBORDER;
}

void PaintFrame(HWND hwnd, HDC dc) {
  FrameFacts f;
  if (!dc || !Facts(hwnd, f)) return;
  const RECT& window = f.window;
  const RECT& client = f.client;
  if (RectEmpty(window) || EqualRect(&window, &client)) return;
  // Everything outside the client area first, in the frame's colour.
  HBRUSH face = GetSysColorBrush(f.active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER);
  RECT part;
  SetRect(&part, 0, 0, window.right, client.top);
  FillRect(dc, &part, face);
  SetRect(&part, 0, client.bottom, window.right, window.bottom);
  FillRect(dc, &part, face);
  SetRect(&part, 0, client.top, client.left, client.bottom);
  FillRect(dc, &part, face);
  SetRect(&part, client.right, client.top, window.right, client.bottom);
  FillRect(dc, &part, face);
  RECT outer = window;
  if (f.style & (WS_THICKFRAME | WS_DLGFRAME)) DrawEdge(dc, &outer, EDGE_RAISED, BF_RECT);
  else if (f.style & WS_BORDER) FrameRect(dc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
  PaintScrollBars(hwnd, dc);
  if (f.exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) {
    RECT edge = ScrollBarsFrame(hwnd);
    const int width = ((f.exStyle & WS_EX_CLIENTEDGE) ? 2 : 0) + ((f.exStyle & WS_EX_STATICEDGE) ? 1 : 0);
    InflateRect(&edge, width, width);
    DrawEdge(dc, &edge, (f.exStyle & WS_EX_CLIENTEDGE) ? EDGE_SUNKEN : BDR_SUNKENOUTER, BF_RECT);
  }
  tavrin::win::menus::PaintBar(hwnd, dc);
  const CaptionParts parts = CaptionLayout(f.style, f.exStyle, window.right);
  if (RectEmpty(parts.bar)) return;
  FillRect(dc, &parts.bar, GetSysColorBrush(f.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
  HFONT font = CreateFont(-((f.exStyle & WS_EX_TOOLWINDOW) ? 11 : 12), 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(f.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  RECT text = parts.bar;
  text.left += 4;
  const RECT& firstButton = !RectEmpty(parts.minimize) ? parts.minimize : parts.close;
  if (!RectEmpty(firstButton)) text.right = firstButton.left - 2;
  if (!RectEmpty(parts.icon)) {
    // The small icon (else the big one, made small) before the title, as the system menu's button.
    HICON icon = reinterpret_cast<HICON>(GetProp(hwnd, kSmallIconProp));
    if (!icon) icon = reinterpret_cast<HICON>(GetProp(hwnd, kBigIconProp));
    if (icon) {
      const int side = std::min<int>(16, parts.bar.bottom - parts.bar.top - 1);
      DrawIconEx(dc, text.left, parts.bar.top + (parts.bar.bottom - parts.bar.top - side) / 2, icon, side, side, 0,
                 nullptr, DI_NORMAL);
      text.left += side + 4;
    }
  }
  DrawText(dc, f.title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  const auto pushed = reinterpret_cast<LRESULT>(GetProp(hwnd, kPushedProp));
  const bool zoomed = f.style & WS_MAXIMIZE;
  DrawButton(dc, parts.minimize, HTMINBUTTON, pushed == HTMINBUTTON, ButtonEnabled(f.style, HTMINBUTTON), zoomed);
  DrawButton(dc, parts.maximize, HTMAXBUTTON, pushed == HTMAXBUTTON, ButtonEnabled(f.style, HTMAXBUTTON), zoomed);
  DrawButton(dc, parts.close, HTCLOSE, pushed == HTCLOSE, true, zoomed);
}

void UpdateSystemMenuFor(HWND hwnd) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (!menu) return;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
  const bool iconic = style & WS_MINIMIZE, zoomed = style & WS_MAXIMIZE;
  auto enable = [&](UINT command, bool on) { EnableMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  enable(SC_RESTORE, iconic || zoomed);
  enable(SC_MOVE, !iconic && !zoomed);
  enable(SC_SIZE, !iconic && !zoomed && (style & WS_THICKFRAME));
  enable(SC_MINIMIZE, !iconic && (style & WS_MINIMIZEBOX));
  enable(SC_MAXIMIZE, !zoomed && (style & WS_MAXIMIZEBOX));
}

bool FrameDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const auto hit = static_cast<LRESULT>(wParam);
  switch (message) {
    case WM_NCHITTEST:
      *result = FrameHitTest(hwnd, point);
      return true;
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(hwnd);
      if (wParam > 1) {  // only the update region (screen coordinates) is painted
        RECT window{};
        GetWindowRect(hwnd, &window);
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        if (CombineRgn(clip, reinterpret_cast<HRGN>(wParam), nullptr, RGN_COPY) != ERROR) {
          OffsetRgn(clip, -window.left, -window.top);
          ExtSelectClipRgn(dc, clip, RGN_AND);
        }
        DeleteObject(clip);
      }
      PaintFrame(hwnd, dc);
      ReleaseDC(hwnd, dc);
      return true;
    }
    case WM_SETICON: {  // kept as properties of the window; the caption shows the small one
      const char* name = wParam == ICON_BIG ? kBigIconProp : kSmallIconProp;
      HANDLE previous = GetProp(hwnd, name);
      SetProp(hwnd, name, reinterpret_cast<HANDLE>(lParam));
      if ((GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      *result = reinterpret_cast<LRESULT>(previous);
      return true;
    }
    case WM_GETICON:
      *result = reinterpret_cast<LRESULT>(GetProp(hwnd, wParam == ICON_BIG ? kBigIconProp : kSmallIconProp));
      return true;
    case WM_NCLBUTTONDOWN:
      switch (hit) {
        case HTCAPTION:
          SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
          return true;
        case HTLEFT: case HTRIGHT: case HTTOP: case HTTOPLEFT: case HTTOPRIGHT: case HTBOTTOM: case HTBOTTOMLEFT:
        case HTBOTTOMRIGHT:
          SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE | static_cast<WPARAM>(hit - HTLEFT + WMSZ_LEFT), lParam);
          return true;
        case HTCLOSE:
        case HTMINBUTTON:
        case HTMAXBUTTON: {
          const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
          if (!ButtonEnabled(style, hit) || !TrackButton(hwnd, hit)) return true;
          const UINT command = hit == HTCLOSE ? SC_CLOSE : hit == HTMINBUTTON ? SC_MINIMIZE
                               : (style & WS_MAXIMIZE)  ? SC_RESTORE
                                                        : SC_MAXIMIZE;
          SendMessage(hwnd, WM_SYSCOMMAND, command, lParam);
          return true;
        }
        case HTSYSMENU:
          SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, lParam);
          return true;
        case HTVSCROLL:
        case HTHSCROLL:
          SendMessage(hwnd, WM_SYSCOMMAND, (hit == HTVSCROLL ? SC_VSCROLL : SC_HSCROLL) | static_cast<WPARAM>(hit), lParam);
          return true;
        default:
          return false;
      }
    case WM_NCLBUTTONDBLCLK: {
      const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
      if (hit == HTCAPTION && (style & WS_MAXIMIZEBOX))
        SendMessage(hwnd, WM_SYSCOMMAND, (style & (WS_MAXIMIZE | WS_MINIMIZE)) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      else if (hit == HTSYSMENU)
        SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      else if (hit == HTVSCROLL || hit == HTHSCROLL || hit == HTCLOSE || hit == HTMINBUTTON || hit == HTMAXBUTTON)
        return FrameDefWindowProc(hwnd, WM_NCLBUTTONDOWN, wParam, lParam, result);  // a click again
      return true;
    }
    case WM_GETMINMAXINFO:
      return true;  // the defaults stand
    case WM_SYSKEYDOWN:
      if (wParam != VK_F4) return false;  // Alt+F4 closes the top-level window the focus is in
      PostMessage(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    case WM_SYSCOMMAND: {
      const UINT command = static_cast<UINT>(wParam & 0xFFF0);
      const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
      switch (command) {
        case SC_MOVE:
        case SC_SIZE: {
          if (style & (WS_MAXIMIZE | WS_MINIMIZE)) return true;
          if (command == SC_SIZE && !(style & WS_THICKFRAME)) return true;
          const bool byMouse = (wParam & 0x0F) != 0;
          POINT start = point;
          if (!byMouse) GetCursorPos(&start);
          const int edges = command == SC_SIZE ? EdgesOf(wParam & 0x0F) : 0;
          MoveSizeLoop(hwnd, edges, command == SC_SIZE, byMouse, start);
          return true;
        }
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          return true;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          return true;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          return true;
        case SC_CLOSE:
          SendMessage(hwnd, WM_CLOSE, 0, 0);
          return true;
        case SC_VSCROLL:
        case SC_HSCROLL:
          TrackScrollBar(hwnd, command == SC_VSCROLL ? SB_VERT : SB_HORZ, point);
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

}  // namespace tavrin::win::detail
