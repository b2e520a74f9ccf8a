#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>

class QWidget;
class CShadowPainter;

// A soft drop shadow around a frameless top-level window: the window becomes
// translucent, its content moves in by the shadow's margins, and the shadow
// is painted in them. Attach before the window is first shown. Where windows
// cannot be translucent (an X11 display without a compositing manager, for
// one) Create does nothing and answers false, and the window keeps its plain edge.
class CWndShadow {
public:
    CWndShadow();
    ~CWndShadow();
    CWndShadow(const CWndShadow&) = delete;
    CWndShadow& operator=(const CWndShadow&) = delete;

    void SetSize(int size);
    void SetPosition(int xOffset, int yOffset);
    void SetDarkness(int darkness);  // 0-255, the shadow's opacity next to the window
    void SetColor(const QColor& color);

    bool Create(QWidget* window);
    bool IsAttached() const { return !m_window.isNull(); }
    // Room the shadow takes on each side of the window's content.
    QMargins GetMargins() const;
    QColor Color() const { return m_color; }
    int Darkness() const { return m_darkness; }

    static bool IsSupported();

private:
    int m_size = 0;
    int m_xOffset = 0;
    int m_yOffset = 0;
    int m_darkness = 60;
    QColor m_color = Qt::black;
    QPointer<QWidget> m_window;
    CShadowPainter* m_painter = nullptr;
};
