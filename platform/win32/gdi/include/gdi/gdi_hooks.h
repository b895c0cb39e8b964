// What the window manager, the display, the common controls and the tests reach of GDI below the Win32
// names: the surfaces behind DCs and bitmaps, the window-DC provider, the count of live objects, and the
// table and drawing the image lists share.
#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "draw/region.h"
#include "draw/text.h"
#include "draw/surface.h"
#include "gdi/user_draw.h"

namespace tavrin::gdi {

// Where a window DC draws: `surface` (the top-level window's, or the screen's), the DC's (0, 0) at
// `origin` on it, and only inside `visible` (in DC coordinates).
struct WindowDcTarget {
  std::shared_ptr<draw::Surface> surface;
  draw::Point origin;
  draw::Region visible;
};

// Installed by the window manager. `acquire` serves GetDC (whole = false), GetWindowDC / GetDCEx with
// DCX_WINDOW (whole = true) and, for a null window, the screen. `beginPaint` fills the target and the
// record's rcPaint and fErase and validates the window; `endPaint` ends it. `released` is told when such
// a DC goes (ReleaseDC, EndPaint), with the part of the surface its drawing touched. GDI reaches the
// windows only through here.
struct WindowDcProvider {
  std::function<bool(HWND hwnd, bool whole, WindowDcTarget& target)> acquire;
  std::function<bool(HWND hwnd, WindowDcTarget& target, PAINTSTRUCT& paint)> beginPaint;
  std::function<void(HWND hwnd, const PAINTSTRUCT& paint)> endPaint;
  std::function<void(HWND hwnd, const draw::Rect& touched)> released;
  // The window's client rectangle (GetClientRect's), so that a paint of all of it is told apart.
  std::function<bool(HWND hwnd, RECT& client)> clientRect;
};
// Replaces the provider (an empty one: window DCs draw nowhere).
void SetWindowDcProvider(WindowDcProvider provider);

// A DC over any surface (what BeginPaint gives; for off-screen rendering in tests too). Deleted with
// DeleteDC, or ReleaseDC when `hwnd` is set.
HDC CreateSurfaceDC(const WindowDcTarget& target, HWND hwnd = nullptr);
// The surface a DC draws on and the DC's origin there; null for an unknown DC.
std::shared_ptr<draw::Surface> SurfaceOfDC(HDC hdc, draw::Point* origin = nullptr);
// A bitmap's pixels as 32-bit (a DIB section's current bits converted); null for an unknown bitmap.
std::shared_ptr<draw::Surface> SurfaceOfBitmap(HBITMAP bitmap);
// A bitmap made from a surface (32 bits per pixel), e.g. for a picture drawn by code or read from PNG.
HBITMAP CreateBitmapFromSurface(const draw::Surface& surface);

// The file a font object resolved to (family and style as the file names them); empty for an unknown font.
draw::ResolvedFace ResolvedFaceOf(HFONT font);

// What became of the text a window drew since it was last painted whole: whether some of it was wider or
// taller than its room (DrawText without an ellipsis; an edit scrolls and is never cut), how many
// characters no installed face had a glyph for, and the least width a text that ended in an ellipsis in
// its stead lacked (none: no text did). Text on a memory DC counts for the window its thread is
// painting, as a control drawn off screen first. None for a window that drew no text.
struct DrawnText {
  bool cut = false;
  int missing = 0;
  std::optional<int> shortBy;
};
std::optional<DrawnText> DrawnTextOf(HWND hwnd);
// Drops a window's record (the window is gone).
void ForgetDrawnText(HWND hwnd);

// The screen's size (GetSystemMetrics, GetDeviceCaps, GetDC(NULL) without a provider).
void SetScreenSize(int width, int height);

// Called after SetSysColors changed colours (the window manager sends WM_SYSCOLORCHANGE).
void SetSysColorChangeListener(std::function<void()> listener);

// Live objects made by the process of each OBJ_xxx type (stock objects and system-colour brushes not
// counted; icons and cursors counted under kIconObjects, image lists under kImageListObjects); the sum
// with type 0.
constexpr DWORD kIconObjects = 100;
constexpr DWORD kImageListObjects = 101;
size_t LiveObjectCount(DWORD type = 0);
// Makes an object shared for the life of the process, as the stock objects are (the system cursors): not
// counted among the live objects.
void KeepForTheProcess(HGDIOBJ object);

// ---- What another module's objects that live in GDI's table and draw through it (the common controls'
// image lists) reach of GDI.
// Such an object: its handle is one of GDI's, and LiveObjectCount counts it under its type.
class ForeignObject {
 public:
  virtual ~ForeignObject() = default;
};
HGDIOBJ InsertForeignObject(DWORD type, std::shared_ptr<ForeignObject> object);
// Null for a handle that is no such object of that type.
std::shared_ptr<ForeignObject> LookupForeignObject(HGDIOBJ handle, DWORD type);
void RemoveForeignObject(HGDIOBJ handle);
// Whether a bitmap is a 1-bit device bitmap, whose pixels are only black or white (MonoPixel).
bool IsMonoBitmap(HBITMAP bitmap);
draw::Pixel MonoPixel(draw::Pixel pixel);
// An icon's pixels: its mask (white where what lies beneath shows through) and its colour, which may
// carry alpha. None for an unknown icon.
struct IconPixels {
  int width = 0, height = 0;
  draw::Surface mask, color;
  bool hasAlpha = false;
};
std::optional<IconPixels> PixelsOfIcon(HICON icon);
// Draws on what a DC draws on, as GDI's own calls do (a DIB section's bits kept in step): `paint` gets the
// surface, the DC's clip on it, where the DC's logical (0, 0) lies on it and whether the surface is a
// 1-bit bitmap's, and answers the part of the surface it changed. False for an unknown DC or one that
// draws nowhere.
using DcPainter = std::function<draw::Rect(draw::Surface& surface, const draw::Region& clip, draw::Point origin,
                                           bool mono)>;
bool PaintOnDC(HDC hdc, const DcPainter& paint);

}  // namespace tavrin::gdi
