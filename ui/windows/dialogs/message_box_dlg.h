#pragma once

#include <string>

#include <QString>

#include "ui/windows/common/base_dlg.h"

// Message box types and close codes.
constexpr int MB_OK = 0;        // group layout_ok
constexpr int MB_OKCANCEL = 1;  // group layout_ok_cancel
constexpr int MB_YESNO = 4;     // group layout_yes_no
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// A message of this width or more (font 1 of the box) is aligned left.
constexpr int MSGBOX_LEFT_ALIGN_WIDTH = 450;

// The program's one message box: a caption, a text and one group of buttons.
class MessageBoxDlg : public CBaseDlg {
public:
    MessageBoxDlg(QWidget* parent, const QString& caption, const QString& text, int type);

    QString GetSkinFile() override;
    void InitWindow() override;

private:
    void OnClickButton(TNotifyUI& msg);

    int m_nType;
    QString m_strCaption;
    QString m_strText;
};

// Shows the box modally over parent (masked) and returns its close code:
// btn_ok 1, btn_cancel 2, btn_yes 6, btn_no 7, closebtn 2.
int ShowMessageBox(QWidget* parent, const QString& caption, const QString& text, int type);
int ShowMessageBox(QWidget* parent, const std::wstring& caption, const std::wstring& text, int type);
