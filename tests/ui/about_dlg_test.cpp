/*
 * Tests how the about box formats a version from two 32-bit halves, and drives the modal dialog
 * through the answer hook. The hook reads the version label and clicks the web and OK buttons; the
 * test then checks the value DoModal returns and the URL that went to the desktop. A catcher
 * object registered for https takes that URL, so no browser opens.
 */
#include "ui/windows/dialogs/about_dlg.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "shell/text_helpers.h"
#include "tests/ui/ui_test_support.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

// Takes the URLs the about box hands to the desktop instead of a browser.
class CUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed over, in order.
    QList<QUrl> urls;
public slots:
    // Called by name through setUrlHandler, so it must be a slot.
    void Open(const QUrl& url) { urls << url; }
};

namespace {

// Each half holds two 16-bit numbers, high word first: 0x00010002 gives 1 and 2, and 0x00030004
// gives 3 and 4.
TEST(FileVersionTest, FourSixteenBitNumbersFromTheTwoHalves) {
    EXPECT_EQ(FormatFileVersion(0x00010002, 0x00030004), L"1.2.3.4");
    EXPECT_EQ(FormatFileVersion(0xFFFF0000, 0x0000FFFF), L"65535.0.0.65535");
    uint32_t ms = 0, ls = 0;
    ASSERT_TRUE(GetProgramFileVersion(ms, ls));
    EXPECT_EQ(FormatFileVersion(ms, ls),
              FormatText(L"%d.%d.%d.%d", FENNICK_VERSION_MAJOR + 0, FENNICK_VERSION_MINOR + 0,
                         FENNICK_VERSION_PATCH + 0, FENNICK_VERSION_TWEAK + 0));
}

class AboutDlgTest : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }
    // Cleared so that a later test's dialog is not answered by this test's lambda.
    void TearDown() override { SetModalAnswerHook(nullptr); }
};

TEST_F(AboutDlgTest, ShowsTheVersionOpensTheSiteAndOkClosesWithOne) {
    CUrlCatcher catcher;
    // "Open" must match the slot's name.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    QString version;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        version = window.GetPaintManager()->FindControl<QLabel>(QStringLiteral("lab_ver"))->text();
        VisibleButton(window, QStringLiteral("btn_web"))->click();
        VisibleButton(window, QStringLiteral("btn_ok"))->click();
        // No answer from the hook: the OK click ends the dialog, and it returns 1.
        return std::nullopt;
    });
    CAboutDlg about(nullptr);
    about.SetFileVersion(0x00010002, 0x00030004);
    EXPECT_EQ(about.DoModal(), 1);
    // Unset before the stack-held catcher goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(version, QStringLiteral("1.2.3.4"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QString::fromLatin1(FENNICK_WEB_SITE_URL))});
}

TEST_F(AboutDlgTest, CloseButtonIsNamedForScreenReadersAndClosesWithTwo) {
    SetModalAnswerHook([](WindowImplBase& window) -> std::optional<int> {
        // An icon-only button: without a name a screen reader has nothing to read.
        EXPECT_EQ(VisibleButton(window, QStringLiteral("closebtn"))->accessibleName(), QStringLiteral("Close"));
        VisibleButton(window, QStringLiteral("closebtn"))->click();
        return std::nullopt;
    });
    CAboutDlg about(nullptr);
    // The close button ends the dialog with 2, unlike OK's 1.
    EXPECT_EQ(about.DoModal(), 2);
}

}  // namespace

#include "about_dlg_test.moc"
