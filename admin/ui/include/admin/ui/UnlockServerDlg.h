// "PassWord": asks for a locked server's password and sends the unlock command; IDOK once the server
// took it. Once sent, the dialog ends only with the server's answer (Esc and the close box wait for it).
#pragma once
#include "admin/comm/ServerComm.h"
#include "admin/menus/NewDialog.h"
#include "admin/ui/dialogs/DialogLook.h"
#include "admin/ui/dialogs/DialogServices.h"
#include "admin/upgrade/SelectedServerEntry.h"
#include "controls/shaded_button.h"

class CUnlockServerDlg : public CNewDialog {
 public:
  explicit CUnlockServerDlg(CWnd* parent = nullptr, DialogServices services = DialogServices());
  ~CUnlockServerDlg() override;
  const mfc::MessageMap* GetMessageMap() const override;

  static constexpr int kMaxPassword = 7;

  CShadedButton m_btnOK;
  CShadedButton m_btnCancel;
  CEdit m_edtPassword;
  CString m_strPassword;
  DWORD m_nUserData = 0;
  CServerComm m_ServerComm;
  const SelectedServerList* m_pServerList = nullptr;  // the document's; its first server is unlocked

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override { OnUnlock(); }
  // Esc, the close box and Cancel.
  void OnCancel() override;

 private:
  // Where the unlock stands: nothing asked, waiting for another operation's wait window, or sent.
  enum class Stage { kIdle, kWaitingTurn, kSent };

  void OnUnlock();
  void OnCancelButton() { OnCancel(); }
  void OnPasswordChange();
  // Opens the wait window and sends the password taken by OnUnlock; waits its turn behind another one.
  void Send();
  LRESULT OnWaitWindowTurn(WPARAM, LPARAM);
  LRESULT OnUnlockReply(WPARAM result, LPARAM);
  void CloseWaitWindow();
  DialogServices m_services;
  Stage m_stage = Stage::kIdle;
  CString m_strSending;  // the password being sent
  BOOL m_bWaitOpen = FALSE;
  CDialogIcon m_bigIcon;
};
