#pragma once

#include <QLabel>

// A label of one line that ends in "…" where its text does not fit, and
// shows the whole text as its tooltip then (when it has none of its own).
// Its text, for the program and for screen readers, stays whole.
class CElidedLabelUI : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Whether the text does not fit and is shown cut.
    bool IsElided() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};
