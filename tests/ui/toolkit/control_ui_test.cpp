/*
 * Checks the free helpers in control_ui against widgets from the fixture's layout: custom
 * attributes, tag and user data, background images and their description strings, password
 * masking, option selection with or without notification, and the elided label. Most tests store
 * through a setter and read it back, and some also check which notifications the recorder saw.
 */
#include "ui/toolkit/control_ui.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "tests/ui/toolkit/toolkit_fixture.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/elided_label_ui.h"

namespace {

using ControlTest = ToolkitFixture;

TEST_F(ControlTest, CustomAttributesComeFromTheLayoutAndFromSetAttribute) {
    QWidget* button = pm->FindControl(QStringLiteral("btn_a"));
    // img_ctrl is read from the layout, and an attribute never set reads as an empty string.
    EXPECT_EQ(GetCustomAttribute(button, QStringLiteral("img_ctrl")), QStringLiteral("lab_icon"));
    EXPECT_EQ(GetCustomAttribute(button, QStringLiteral("missing")), QString());
    EXPECT_EQ(pm->FindControl<CComboUI>(QStringLiteral("combo_pick"))->GetDropBoxSize(), QSize(180, 220));

    auto* label = pm->FindControl<QLabel>(QStringLiteral("lab_text"));
    // "value" is kept as a custom attribute, while "text" and "align" act on the label itself.
    // "left" keeps vertical centring, as the expected flags show.
    SetAttribute(label, QStringLiteral("value"), QStringLiteral("X1"));
    SetAttribute(label, QStringLiteral("text"), QStringLiteral("shown"));
    SetAttribute(label, QStringLiteral("align"), QStringLiteral("left"));
    EXPECT_EQ(GetCustomAttribute(label, QStringLiteral("value")), QStringLiteral("X1"));
    EXPECT_EQ(GetText(label), QStringLiteral("shown"));
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

TEST_F(ControlTest, TagAndUserDataBelongToOneControl) {
    QWidget* a = pm->FindControl(QStringLiteral("btn_a"));
    QWidget* b = pm->FindControl(QStringLiteral("btn_b"));
    int row = 0;
    // The tag stores a pointer as an integer, and GetTagPointer casts it back. Tag and user data
    // are per control, so btn_b still reads 0 and empty.
    SetTag(a, reinterpret_cast<quintptr>(&row));
    SetUserData(a, QStringLiteral("0"));
    EXPECT_EQ(GetTagPointer<int>(a), &row);
    EXPECT_EQ(GetTag(b), 0u);
    EXPECT_EQ(GetUserData(a), QStringLiteral("0"));
    EXPECT_EQ(GetUserData(b), QString());
}

// Accent pixels are strongly blue with little red.
bool IsAccent(QRgb pixel) { return qBlue(pixel) > 180 && qRed(pixel) < 120; }

TEST_F(ControlTest, BackgroundImageIsDrawnIntoItsDestRectangle) {
    QWidget* icon = pm->FindControl(QStringLiteral("lab_icon"));
    const QString description = QStringLiteral("file='img/inc.png' dest='11,15,26,32'");
    // The dest rectangle is left, top, right, bottom, so (18,21) lies inside the drawn image and
    // (4,4) outside it.
    ASSERT_TRUE(SetBkImage(icon, description));
    EXPECT_EQ(GetBkImage(icon), description);
    // inc.png: the upper triangle in the accent, centred 7 px right and 5 px down of its corner.
    QImage shot = icon->grab().toImage();
    EXPECT_TRUE(IsAccent(shot.pixel(18, 21)));
    EXPECT_FALSE(IsAccent(shot.pixel(4, 4)));

    // An empty description clears the image and still returns true.
    EXPECT_TRUE(SetBkImage(icon, QString()));
    shot = icon->grab().toImage();
    EXPECT_FALSE(IsAccent(shot.pixel(18, 21)));

    // A file that cannot be loaded returns false and leaves no description behind.
    EXPECT_FALSE(SetBkImage(icon, QStringLiteral("file='img/none.png'")));
    EXPECT_EQ(GetBkImage(icon), QString());
}

// Right and bottom are exclusive: dest 11,15,26,32 becomes QRect(11,15,15,17). Three numbers, a
// zero width, a missing file and an empty string are rejected. A bare path is taken as the file
// with no rectangles.
TEST(ImageDescriptionTest, ParsesFileDestAndSourceAndRejectsBadRectangles) {
    struct CASE_T {
        const char* text;
        bool ok;
        QRect dest;
        QRect source;
    } cases[] = {
        {"file='img/inc.png' dest='11,15,26,32'", true, QRect(11, 15, 15, 17), QRect()},
        {"file='a.png' source='0,0,10,10' dest='1,1,5,5'", true, QRect(1, 1, 4, 4), QRect(0, 0, 10, 10)},
        {"img/normal.png", true, QRect(), QRect()},
        {"file='a.png' dest='1,2,3'", false, QRect(), QRect()},
        {"file='a.png' dest='5,5,5,9'", false, QRect(), QRect()},
        {"dest='1,1,5,5'", false, QRect(), QRect()},
        {"", false, QRect(), QRect()},
    };
    for (const CASE_T& c : cases) {
        const BK_IMAGE_DESC_T desc = ParseImageDescription(QString::fromLatin1(c.text));
        EXPECT_EQ(desc.ok, c.ok) << c.text;
        // Rectangles are compared only for descriptions that parse.
        if (!c.ok) continue;
        EXPECT_EQ(desc.dest, c.dest) << c.text;
        EXPECT_EQ(desc.source, c.source) << c.text;
    }
}

TEST_F(ControlTest, PasswordCharacterHidesTheTextUntilCleared) {
    auto* edit = pm->FindControl<QLineEdit>(QStringLiteral("edit_pwd"));
    // Each character shows as the mask while text() keeps what was typed. A null QChar turns
    // masking off again.
    SetPasswordChar(edit, QChar(0x25CF));
    edit->setText(QStringLiteral("abc"));
    EXPECT_EQ(edit->displayText(), QString(3, QChar(0x25CF)));
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));
    SetPasswordChar(edit, QChar());
    EXPECT_EQ(edit->displayText(), QStringLiteral("abc"));
}

TEST_F(ControlTest, OptionIsSetWithOrWithoutSelectChanged) {
    auto* option = pm->FindControl<QCheckBox>(QStringLiteral("checkbox_opt"));
    // The last flag decides whether selectchanged is raised. A call that does not change the state
    // raises nothing, and no click is raised either way.
    SetSelected(option, true, false);
    EXPECT_TRUE(IsSelected(option));
    EXPECT_TRUE(recorder.Of(QStringLiteral("selectchanged")).empty());
    SetSelected(option, false, true);
    SetSelected(option, false, true);  // unchanged: nothing raised
    EXPECT_FALSE(IsSelected(option));
    EXPECT_EQ(recorder.Of(QStringLiteral("selectchanged")).size(), 1u);
    EXPECT_TRUE(recorder.Of(QStringLiteral("click")).empty());
}

// At a width 20 px wider than the text, the render must match a plain QLabel pixel for pixel. At
// half the text width it must differ and report IsElided. In both cases GetText still returns the
// whole string.
TEST_F(ControlTest, AnElidedLabelEndsInAnEllipsisWhereItsTextDoesNotFitAndKeepsItWhole) {
    TestApp();
    CElidedLabelUI label(QStringLiteral("V2.4.1 build 230412"));
    label.ensurePolished();  // the skin's font
    const int whole = label.fontMetrics().horizontalAdvance(label.text());
    for (const int width : {whole + 20, whole / 2}) {
        label.resize(width, 30);
        QImage drawn(label.size(), QImage::Format_ARGB32);
        drawn.fill(Qt::white);
        label.render(&drawn);
        QImage expected(label.size(), QImage::Format_ARGB32);
        expected.fill(Qt::white);
        {
            // What a plain label would show: the text cut off at the edge.
            QLabel plain(label.text());
            plain.ensurePolished();
            plain.resize(label.size());
            plain.render(&expected);
        }
        // Elided exactly when the width is below the text's advance.
        EXPECT_EQ(label.IsElided(), width < whole) << width;
        EXPECT_EQ(drawn == expected, width >= whole) << width;
        EXPECT_EQ(GetText(&label), QStringLiteral("V2.4.1 build 230412"));
    }
}

}  // namespace
