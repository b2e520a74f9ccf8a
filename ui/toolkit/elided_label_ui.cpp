/*
 * Draws its text cut with a trailing ellipsis when the text is wider than the contents rectangle,
 * and then offers the full text as a tooltip. Otherwise QLabel paints and handles events as usual.
 */
#include "ui/toolkit/elided_label_ui.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

bool CElidedLabelUI::IsElided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

void CElidedLabelUI::paintEvent(QPaintEvent* event) {
    if (!IsElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

bool CElidedLabelUI::event(QEvent* event) {
    // A tooltip of the label's own takes precedence; the full text is shown only while the text is
    // cut.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && IsElided()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}
