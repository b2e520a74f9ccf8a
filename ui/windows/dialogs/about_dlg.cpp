/*
 * Builds the about box's version text and opens the maker's web site. Each version half is a
 * 32-bit value holding two 16-bit components. The constructor reads the version CMake compiled in,
 * and SetFileVersion can replace it. InitWindow writes it into lab_ver, or leaves the label empty
 * when there is none. In the click handler, btn_ok closes with code 1, btn_web opens the site and
 * logs when that fails, and any other click goes to the base dialog.
 */
#include "ui/windows/dialogs/about_dlg.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

#include "shell/log.h"
#include "shell/text_helpers.h"

std::wstring FormatFileVersion(uint32_t versionMS, uint32_t versionLS) {
    return FormatText(L"%d.%d.%d.%d", static_cast<int>(versionMS >> 16), static_cast<int>(versionMS & 0xFFFF),
                      static_cast<int>(versionLS >> 16), static_cast<int>(versionLS & 0xFFFF));
}

bool GetProgramFileVersion(uint32_t& versionMS, uint32_t& versionLS) {
#if defined(FENNICK_VERSION_MAJOR) && defined(FENNICK_VERSION_MINOR) && defined(FENNICK_VERSION_PATCH) && \
    defined(FENNICK_VERSION_TWEAK)
    // An unset component of project(VERSION) expands to nothing; it counts as 0.
    constexpr uint32_t major = FENNICK_VERSION_MAJOR + 0;
    constexpr uint32_t minor = FENNICK_VERSION_MINOR + 0;
    constexpr uint32_t patch = FENNICK_VERSION_PATCH + 0;
    constexpr uint32_t tweak = FENNICK_VERSION_TWEAK + 0;
    versionMS = (major << 16) | (minor & 0xFFFF);
    versionLS = (patch << 16) | (tweak & 0xFFFF);
    return true;
#else
    // Both outputs are set even on failure, so callers never read indeterminate values.
    versionMS = versionLS = 0;
    return false;
#endif
}

CAboutDlg::CAboutDlg(QWidget* parent) : CBaseDlg(QString(), parent, true) {
    // m_bHasVersion has no default initializer, so this assignment is what gives it a value.
    m_bHasVersion = GetProgramFileVersion(m_nVersionMS, m_nVersionLS);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_CLICK), QString(), this, &CAboutDlg::OnClickButton);
}

// The label is written only in InitWindow, so this has to run before the window is built to be
// shown.
void CAboutDlg::SetFileVersion(uint32_t versionMS, uint32_t versionLS) {
    m_nVersionMS = versionMS;
    m_nVersionLS = versionLS;
    m_bHasVersion = true;
}

QString CAboutDlg::GetSkinFile() { return QStringLiteral("AboutDlg.ui"); }

void CAboutDlg::InitWindow() {
    m_pLabVer = m_pm.FindControl<QLabel>(QStringLiteral("lab_ver"));
    m_pBtnWeb = m_pm.FindControl<QAbstractButton>(QStringLiteral("btn_web"));
    if (m_pLabVer) {
        m_pLabVer->setText(m_bHasVersion ? QString::fromStdWString(FormatFileVersion(m_nVersionMS, m_nVersionLS))
                                         : QString());
    }
}

void CAboutDlg::OnClickButton(TNotifyUI& msg) {
    // A notification with no sender gets an empty name and falls through to the base OnClick.
    const QString name = msg.pSender ? msg.pSender->objectName() : QString();
    if (name == QLatin1String("btn_ok")) {
        Close(1);
    } else if (name == QLatin1String("btn_web")) {
        if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(FENNICK_WEB_SITE_URL)))) {
            LogError(L"%s: cannot open %hs", L"CAboutDlg::OnClickButton", FENNICK_WEB_SITE_URL);
        }
    } else {
        OnClick(msg);
    }
}
