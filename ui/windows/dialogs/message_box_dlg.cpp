/*
 * Builds the program's message box from MessageBox.ui: the caption and text fill two labels, and
 * the type picks which of three button groups stays visible. Each known button closes the box with
 * its own code, and the close button counts as Cancel. ShowMessageBox runs a box modally on the
 * stack and returns the code the box closed with. Its wide-string overload only converts and
 * forwards.
 */
#include "ui/windows/dialogs/message_box_dlg.h"

#include <QLabel>

#include "ui/toolkit/control_ui.h"

MessageBoxDlg::MessageBoxDlg(QWidget* parent, const QString& caption, const QString& text, int type)
    : CBaseDlg(caption, parent, true), m_nType(type), m_strCaption(caption), m_strText(text) {
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_CLICK), QString(), this, &MessageBoxDlg::OnClickButton);
}

QString MessageBoxDlg::GetSkinFile() { return QStringLiteral("MessageBox.ui"); }

void MessageBoxDlg::InitWindow() {
    if (QWidget* title = m_pm.FindControl(QStringLiteral("label_title"))) SetText(title, m_strCaption);
    if (QWidget* message = m_pm.FindControl(QStringLiteral("label_msg"))) {
        // Example: a text measuring 450 or more in font 1 is aligned left, while one measuring 449
        // keeps the skin's alignment.
        if (m_pm.MeasureTextWidth(m_strText, 1) >= MSGBOX_LEFT_ALIGN_WIDTH) {
            SetAttribute(message, QStringLiteral("align"), QStringLiteral("left"));
        }
        SetText(message, m_strText);
    }
    const char* shown = nullptr;
    switch (m_nType) {
    case MB_OK:
        shown = "layout_ok";
        break;
    case MB_OKCANCEL:
        shown = "layout_ok_cancel";
        break;
    case MB_YESNO:
        shown = "layout_yes_no";
        break;
    default:
        // An unknown type returns before the loop, so the visibility of all three groups stays as
        // the skin sets it.
        return;  // the skin's defaults stay
    }
    for (const char* name : {"layout_ok", "layout_ok_cancel", "layout_yes_no"}) {
        if (QWidget* group = m_pm.FindControl(QString::fromLatin1(name))) {
            // A group is visible only when its name equals the chosen one; groups missing from the
            // skin are skipped.
            group->setVisible(qstrcmp(name, shown) == 0);
        }
    }
}

void MessageBoxDlg::OnClickButton(TNotifyUI& msg) {
    const QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (name == QLatin1String("btn_ok")) {
        Close(IDOK);
    } else if (name == QLatin1String("btn_cancel")) {
        Close(IDCANCEL);
    } else if (name == QLatin1String("btn_yes")) {
        Close(IDYES);
    } else if (name == QLatin1String("btn_no")) {
        Close(IDNO);
    } else if (name == QLatin1String("closebtn")) {
        // Clicks from any other sender leave the box open.
        Close(IDCANCEL);
    }
}

int ShowMessageBox(QWidget* parent, const QString& caption, const QString& text, int type) {
    MessageBoxDlg box(parent, caption, text, type);
    return box.DoModal();
}

int ShowMessageBox(QWidget* parent, const std::wstring& caption, const std::wstring& text, int type) {
    return ShowMessageBox(parent, QString::fromStdWString(caption), QString::fromStdWString(text), type);
}
