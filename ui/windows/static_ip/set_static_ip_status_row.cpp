/*
 * Paints the custom cells of the static IP rows by the text they hold: the status pill, the plan
 * check text and the red tint of a failed progress row. CreateStaticIPStatusControl hands these
 * classes to the row layouts by class name. Each look is taken from text() at every paint, so a
 * widget the list rebinds to another row repaints in that row's colours without being told.
 */
#include "ui/windows/static_ip/set_static_ip_status_row.h"

#include <QPainter>
#include <QHelpEvent>
#include <QPainterPath>
#include <QToolTip>

namespace {

struct STATUS_LOOK_T {
    QColor ink;
    QColor fill;
    bool bold;
};

// Dark text on a light tint: each pair keeps a contrast above 4.5:1.
STATUS_LOOK_T LookOf(const QString& text) {
    if (text == QLatin1String("Success")) return {QColor(0x16, 0x65, 0x34), QColor(0xDC, 0xFC, 0xE7), true};
    if (text == QLatin1String("Failed")) return {QColor(0x99, 0x1B, 0x1B), QColor(0xFE, 0xE2, 0xE2), true};
    // Amber: the device may hold its new settings; look again.
    if (text == QLatin1String("Not confirmed")) return {QColor(0x92, 0x40, 0x0E), QColor(0xFE, 0xF3, 0xC7), true};
    // Any other text, such as "Configuring", gets the blue pill in normal weight.
    return {QColor(0x1E, 0x40, 0xAF), QColor(0xE0, 0xEA, 0xFD), false};
}

const QColor FAILED_ROW(0xFE, 0xF2, 0xF2);

// Ink of a check text on the white row (contrast above 4.5:1 each).
QColor CheckInk(const QString& text, bool& bold) {
    bold = text == QLatin1String("OK");
    if (bold) return QColor(0x16, 0x65, 0x34);
    if (text.startsWith(QLatin1String("warning:"))) return QColor(0x92, 0x40, 0x0E);
    if (text == QLatin1String("Checking...") || text == QLatin1String("Probing the address...") ||
        text == QLatin1String("Not in the plan")) {
        return QColor(0x52, 0x60, 0x6D);
    }
    // Any check text not matched above counts as a problem and is drawn red.
    return QColor(0xB9, 0x1C, 0x1C);
}

}  // namespace

CSetStaticIPStatusLabel::CSetStaticIPStatusLabel(QWidget* parent) : QLabel(parent) {}

void CSetStaticIPStatusLabel::paintEvent(QPaintEvent*) {
    const QString shown = text();
    // An empty text paints nothing at all, and QLabel's own painting is never called, so an empty
    // cell stays blank.
    if (shown.isEmpty()) return;
    const STATUS_LOOK_T look = LookOf(shown);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setBold(look.bold);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int padding = 10;
    // The pill is the font's line height plus 6 but leaves at least 2 pixels above and below: a 24
    // pixel cell with a 16 pixel font gives min(20, 22) = 20.
    const int height = std::min(rect().height() - 4, metrics.height() + 6);
    // The width is the text's advance plus 10 pixels on each side, so a 60 pixel text gets an 80
    // pixel pill, vertically centred in the cell.
    QRectF pill(0.5, (rect().height() - height) / 2.0, metrics.horizontalAdvance(shown) + 2 * padding, height);
    QPainterPath path;
    // A corner radius of half the height makes both ends full semicircles.
    path.addRoundedRect(pill, height / 2.0, height / 2.0);
    painter.fillPath(path, look.fill);
    painter.setPen(look.ink);
    painter.drawText(pill, Qt::AlignCenter, shown);
}

CSetStaticIPCheckLabel::CSetStaticIPCheckLabel(QWidget* parent) : QLabel(parent) {}

void CSetStaticIPCheckLabel::paintEvent(QPaintEvent*) {
    const QString shown = text();
    if (shown.isEmpty()) return;
    bool bold = false;
    const QColor ink = CheckInk(shown, bold);
    QPainter painter(this);
    QFont font = this->font();
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(ink);
    const QFontMetrics metrics(font);
    // Text wider than the widget is cut with an ellipsis; the tool tip still carries the whole
    // text.
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(shown, Qt::ElideRight, width()));
}

bool CSetStaticIPCheckLabel::event(QEvent* event) {
    // The list rebinds this widget to other rows: the tip is always the text shown now.
    if (event->type() == QEvent::ToolTip && !text().isEmpty()) {
        // Showing the tip here and returning true means QLabel never shows a tool tip that was
        // stored for an earlier row.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

CSetStaticIPStatusRow::CSetStaticIPStatusRow(QWidget* parent) : CListContainerElementUI(parent) {}

void CSetStaticIPStatusRow::paintEvent(QPaintEvent* event) {
    CListContainerElementUI::paintEvent(event);
    auto* status = findChild<QLabel*>(QStringLiteral("lab_status"));
    // The status label is looked up by object name at each paint; a row without it, or with any
    // other status, keeps the base look.
    if (!status || status->text() != QLatin1String("Failed")) return;
    // This runs after the base element's paint, so the tint covers its background, while the child
    // cells, painted later as their own widgets, stay on top.
    QPainter painter(this);
    // Below the bottom line the skin draws between rows.
    painter.fillRect(rect().adjusted(0, 0, 0, -1), FAILED_ROW);
}

// Each new widget is created with the given parent, so Qt deletes it together with that parent.
QWidget* CreateStaticIPStatusControl(const QString& className, QWidget* parent) {
    if (className == QLatin1String("CSetStaticIPStatusLabel")) return new CSetStaticIPStatusLabel(parent);
    if (className == QLatin1String("CSetStaticIPCheckLabel")) return new CSetStaticIPCheckLabel(parent);
    if (className == QLatin1String("CSetStaticIPStatusRow")) return new CSetStaticIPStatusRow(parent);
    return nullptr;
}
