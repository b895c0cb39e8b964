// The one look of the Server Manager's dialogs: shaded buttons in bold "Courier New" and the data lists
// with grid lines on a pale background.
#pragma once
#include <initializer_list>

#include "controls/shaded_button.h"
#include "controls/small_widgets.h"

struct ListColumn {
  LPCSTR heading;
  int width;
  int format = LVCFMT_CENTER;
};

// A dialog's big icon (its caption shows it), loaded from the program's icons and freed with the object
// holding it, after its window is gone.
class CDialogIcon {
 public:
  CDialogIcon() = default;
  CDialogIcon(const CDialogIcon&) = delete;
  CDialogIcon& operator=(const CDialogIcon&) = delete;
  ~CDialogIcon();
  void SetOn(CWnd* dialog, UINT iconId);

 private:
  HICON m_hIcon = nullptr;
};

// Binds the button to the dialog's control and gives it the shade (type 3, granularity 8, highlight 100, the
// colouring, RGB(179, 174, 179)), the text colour, the font of the given height and the icon pair (normal;
// pressed and hot) with its alignment.
void StyleDialogButton(CShadedButton& button, CWnd* dialog, UINT id, LONG fontHeight, UINT iconId, UINT hotIconId,
                       UINT align, BYTE colouring = 5);
// Binds the list to the dialog's control: background RGB(255, 255, 247), grid lines, full-row select, a
// header that cannot be clicked in the set's bold font, and the columns (centred unless they say otherwise;
// a shown one at least as wide as its heading).
void SetUpDataList(CHeaderListCtrl& list, CWnd* dialog, UINT id, const CUiFontSet& fonts,
                   std::initializer_list<ListColumn> columns);
