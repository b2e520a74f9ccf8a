#pragma once

#include <cstdint>
#include <string>

#include "ui/windows/common/base_dlg.h"

class QAbstractButton;
class QLabel;

// The maker's web site, opened by the about box's web button.
inline constexpr char FENNICK_WEB_SITE_URL[] = "https://www.example.com/";

// A file version as "%d.%d.%d.%d": the high and low 16 bits of the more
// significant half, then of the less significant half.
std::wstring FormatFileVersion(uint32_t versionMS, uint32_t versionLS);
// The program's version as CMake compiled it in; false when none was.
bool GetProgramFileVersion(uint32_t& versionMS, uint32_t& versionLS);

// The about box: the program's version and a link to the maker's site.
class CAboutDlg : public CBaseDlg {
public:
    explicit CAboutDlg(QWidget* parent);

    // The version the box shows instead of the program's own.
    void SetFileVersion(uint32_t versionMS, uint32_t versionLS);

    QString GetSkinFile() override;
    void InitWindow() override;

private:
    void OnClickButton(TNotifyUI& msg);

    QLabel* m_pLabVer = nullptr;
    QAbstractButton* m_pBtnWeb = nullptr;
    bool m_bHasVersion;
    uint32_t m_nVersionMS = 0;
    uint32_t m_nVersionLS = 0;
};
