#include "admin/ui/UnlockServerDlg.h"

#include "admin/DocPanes.h"
#include "admin/Resource.h"
#include "admin/Trace.h"
#include "admin/ui/dialogs/DialogLook.h"

namespace {

constexpr UINT WM_UNLOCK_REPLY = WM_USER + 8;

}  // namespace

CUnlockServerDlg::CUnlockServerDlg(CWnd* parent, DialogServices services)
    : CNewDialog(IDD_UNLOCK_SERVER, parent), m_services(services) {}

// A dialog that goes another way than by its answer (the program ends) leaves no wait window behind.
CUnlockServerDlg::~CUnlockServerDlg() { CloseWaitWindow(); }

const mfc::MessageMap* CUnlockServerDlg::GetMessageMap() const {
  static const mfc::MessageEntry entries[] = {
      mfc::OnCommand<&CUnlockServerDlg::OnUnlock>(IDC_UNLOCK_OK),
      mfc::OnCommand<&CUnlockServerDlg::OnCancelButton>(IDC_UNLOCK_CANCEL),
      mfc::OnControl<&CUnlockServerDlg::OnPasswordChange>(EN_CHANGE, IDC_UNLOCK_PASSWORD),
      mfc::OnMessage<&CUnlockServerDlg::OnUnlockReply>(WM_UNLOCK_REPLY),
      mfc::OnMessage<&CUnlockServerDlg::OnWaitWindowTurn>(WM_WAIT_WINDOW_TURN),
  };
  static const mfc::MessageMap map{CNewDialog::GetMessageMap(), entries};
  return &map;
}

void CUnlockServerDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_UNLOCK_PASSWORD, m_edtPassword);
  DDX_Text(dx, IDC_UNLOCK_PASSWORD, m_strPassword);
  DDV_MaxChars(dx, m_strPassword, kMaxPassword);
}

BOOL CUnlockServerDlg::OnInitDialog() {
  CNewDialog::OnInitDialog();
  m_bigIcon.SetOn(this, IDI_UNLOCK_DIALOG);
  StyleDialogButton(m_btnOK, this, IDC_UNLOCK_OK, -12, IDI_OK_BUTTON, IDI_OK_BUTTON_HOT, BS_RIGHT);
  StyleDialogButton(m_btnCancel, this, IDC_UNLOCK_CANCEL, -12, IDI_CANCEL, IDI_CANCEL_PRESSED, BS_RIGHT);
  m_btnOK.EnableWindow(FALSE);
  return TRUE;
}

void CUnlockServerDlg::OnPasswordChange() {
  CString text;
  GetDlgItemText(IDC_UNLOCK_PASSWORD, text);
  m_btnOK.EnableWindow(!text.IsEmpty());
}

void CUnlockServerDlg::OnUnlock() {
  if (m_stage != Stage::kIdle) return;
  if (!UpdateData(TRUE) || m_strPassword.IsEmpty()) return;
  if (m_pServerList == nullptr || m_pServerList->IsEmpty()) return;
  m_btnCancel.EnableWindow(FALSE);
  m_btnOK.EnableWindow(FALSE);
  GetDlgItemText(IDC_UNLOCK_PASSWORD, m_strSending);
  Send();
}

void CUnlockServerDlg::Send() {
  // Behind another operation's wait window nothing is sent yet: that one's answer comes first.
  if (!m_services.OpenWaitWindow("Please Wait...", kWaitProgressMoving)) {
    TraceInfo("UnLockServer() :: waits for the operation under way\n");
    m_stage = Stage::kWaitingTurn;
    m_services.WaitForWaitWindowTurn(m_hWnd);
    return;
  }
  m_bWaitOpen = TRUE;
  m_stage = Stage::kSent;
  const DWORD result = m_ServerComm.UnLockServer(
      m_pServerList->GetHead().ServerIp, reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(m_strSending)),
      static_cast<DWORD>(m_strSending.GetLength()), &m_nUserData, m_hWnd, WM_UNLOCK_REPLY);
  if (result != 0) PostMessage(WM_UNLOCK_REPLY, result, 0);
}

LRESULT CUnlockServerDlg::OnWaitWindowTurn(WPARAM, LPARAM) {
  if (m_stage == Stage::kWaitingTurn) Send();
  return 1;
}

void CUnlockServerDlg::OnCancel() {
  // Once the password is out, the server's answer ends the dialog and is shown: a close now would lose it.
  if (m_stage == Stage::kSent) {
    TraceInfo("UnLockServer() :: the dialog closes with the server's answer\n");
    return;
  }
  m_stage = Stage::kIdle;  // a turn that comes now finds nothing to send
  EndDialog(IDCANCEL);
}

void CUnlockServerDlg::CloseWaitWindow() {
  if (m_bWaitOpen) m_services.CloseWaitWindow();
  m_bWaitOpen = FALSE;
}

LRESULT CUnlockServerDlg::OnUnlockReply(WPARAM result, LPARAM) {
  if (m_stage != Stage::kSent) return 1;
  m_stage = Stage::kIdle;
  CloseWaitWindow();
  if (result != 0) {
    m_services.ShowMessageBox(LoadedText(IDS_UNLOCK_FAILED), MB_ICONERROR);
    TraceError("UnLockServer() :: User Defined Error Code : %d\n", static_cast<int>(result));
    EndDialog(IDCANCEL);
  } else {
    m_services.ShowMessageBox(LoadedText(IDS_UNLOCK_DONE), MB_ICONINFORMATION);
    EndDialog(IDOK);
  }
  return 1;
}
