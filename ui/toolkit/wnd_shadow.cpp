/*
 * Draws a blurred drop shadow around a frameless top-level window. CWndShadow keeps the size,
 * offset, darkness and colour, each clamped as it is set. Create makes the window translucent,
 * moves its content in by GetMargins, and installs a CShadowPainter as an event filter on it. On
 * each paint event the painter draws a cached shadow image before the window paints its own
 * content, and rebuilds that image only when the window's size or device pixel ratio changes.
 * IsSupported checks the platform, and on xcb it asks once per process whether a compositing
 * manager is running.
 */
#include "ui/toolkit/wnd_shadow.h"

#include <algorithm>
#include <vector>

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#ifdef FENNICK_HAVE_XCB
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#endif

// Paints the shadow under the window's content; the blurred image is made
// again only when the window's size changes.
class CShadowPainter : public QObject {
public:
    CShadowPainter(const CWndShadow& shadow, QObject* parent) : QObject(parent), m_shadow(shadow) {}

protected:
    // Always returns false, so the window's own paint handler still runs after the shadow has been
    // drawn. Event filters see the event before the widget does, so the content ends up on top of
    // the shadow.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* window = static_cast<QWidget*>(watched);
        const QMargins margins = m_shadow.GetMargins();
        const QRect content = window->rect().marginsRemoved(margins);
        // If the window is no larger than its margins, there is no content rectangle and nothing
        // is drawn.
        if (content.isEmpty()) return false;
        // The image is rebuilt when none exists yet, or when the window's size or device pixel
        // ratio differs from the one it was made for. Moves and content repaints reuse the cached
        // image.
        if (m_cache.isNull() || m_cacheFor != window->size() || m_cacheDpr != window->devicePixelRatioF()) {
            Render(window->size(), content, window->devicePixelRatioF());
        }
        QPainter painter(window);
        // Source mode overwrites the pixels, alpha included, instead of blending over them. The
        // margin band of the translucent window therefore shows only the shadow.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, m_cache);
        return false;
    }

private:
    // Three box blurs of the alpha channel come close to a Gaussian.
    static void BoxBlur(std::vector<int>& alpha, int width, int height, int radius) {
        // A radius of zero or less leaves the alpha unchanged.
        if (radius <= 0) return;
        std::vector<int> tmp(alpha.size());
        // Each output value is the mean of span samples, taken from a running sum. With radius 2
        // the span is 5, and the divisor is 5.
        const int span = radius * 2 + 1;
        for (int pass = 0; pass < 3; ++pass) {
            for (int y = 0; y < height; ++y) {
                int sum = 0;
                // Primes the sum for x = 0. Indices left of the edge clamp to column 0, so the
                // edge pixel is counted radius + 1 times.
                for (int x = -radius; x <= radius; ++x) sum += alpha[y * width + std::clamp(x, 0, width - 1)];
                for (int x = 0; x < width; ++x) {
                    tmp[y * width + x] = sum / span;
                    // Slides the window one step: it adds the sample that enters at x + radius + 1
                    // and drops the one that leaves at x - radius, both clamped to the row.
                    sum += alpha[y * width + std::min(x + radius + 1, width - 1)];
                    sum -= alpha[y * width + std::max(x - radius, 0)];
                }
            }
            // The vertical pass reads the horizontal result in tmp and writes back into alpha, so
            // each of the three passes blurs the previous pass's output.
            for (int x = 0; x < width; ++x) {
                int sum = 0;
                for (int y = -radius; y <= radius; ++y) sum += tmp[std::clamp(y, 0, height - 1) * width + x];
                for (int y = 0; y < height; ++y) {
                    alpha[y * width + x] = sum / span;
                    sum += tmp[std::min(y + radius + 1, height - 1) * width + x];
                    sum -= tmp[std::max(y - radius, 0) * width + x];
                }
            }
        }
    }

    void Render(const QSize& size, const QRect& content, qreal dpr) {
        const int width = qMax(1, qRound(size.width() * dpr));
        const int height = qMax(1, qRound(size.height() * dpr));
        std::vector<int> alpha(static_cast<size_t>(width) * height, 0);
        const QMargins m = m_shadow.GetMargins();
        // The shadow's body sits under the content, shifted by the offset.
        const int shiftX = (m.right() - m.left()) / 2;
        const int shiftY = (m.bottom() - m.top()) / 2;
        const QRect body = content.translated(shiftX, shiftY);
        // QRect::right() is inclusive, hence the + 1. Both edges are converted to device pixels so
        // the body matches the scaled image.
        const int x0 = qRound(body.left() * dpr), x1 = qRound((body.right() + 1) * dpr);
        const int y0 = qRound(body.top() * dpr), y1 = qRound((body.bottom() + 1) * dpr);
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y) {
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) alpha[y * width + x] = 255;
        }
        // The blur radius is a third of the smaller of the left and top margins, in device pixels,
        // and at least 1. Margins of 7 and 12 at ratio 1 give round(2.33) = 2.
        const int radius = qMax(1, qRound(qMin(m.left(), m.top()) * dpr / 3.0));
        BoxBlur(alpha, width, height, radius);
        m_cache = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        const QColor color = m_shadow.Color();
        const int darkness = m_shadow.Darkness();
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_cache.scanLine(y));
            for (int x = 0; x < width; ++x) {
                // Fully covered pixels get the darkness as their alpha, and blurred ones get a
                // share of it. With darkness 60, a blurred value of 128 gives 128 * 60 / 255 = 30.
                const int a = alpha[y * width + x] * darkness / 255;
                line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
            }
        }
        // With the ratio set, drawImage at (0, 0) covers the window's logical size rather than its
        // device-pixel size.
        m_cache.setDevicePixelRatio(dpr);
        m_cacheFor = size;
        m_cacheDpr = dpr;
    }

    const CWndShadow& m_shadow;
    QImage m_cache;
    QSize m_cacheFor;
    qreal m_cacheDpr = 0;
};

CWndShadow::CWndShadow() = default;

CWndShadow::~CWndShadow() {
    // The filter is removed before it is deleted. m_window is a QPointer, so a window that is
    // already gone is skipped.
    if (m_window && m_painter) m_window->removeEventFilter(m_painter);
    delete m_painter;
}

// The size is clamped to 0..40. A size of 0 means no shadow: GetMargins returns empty margins and
// Create refuses.
void CWndShadow::SetSize(int size) { m_size = qBound(0, size, 40); }

void CWndShadow::SetPosition(int xOffset, int yOffset) {
    m_xOffset = xOffset;
    m_yOffset = yOffset;
}

void CWndShadow::SetDarkness(int darkness) { m_darkness = qBound(0, darkness, 255); }

void CWndShadow::SetColor(const QColor& color) {
    // An invalid colour is ignored, and the previous colour stays.
    if (color.isValid()) m_color = color;
}

QMargins CWndShadow::GetMargins() const {
    // Each side is size minus or plus the offset, floored at zero. Size 10 with offset (3, -2)
    // gives left 7, top 12, right 13, bottom 8.
    if (m_size <= 0) return {};
    return QMargins(qMax(0, m_size - m_xOffset), qMax(0, m_size - m_yOffset), qMax(0, m_size + m_xOffset),
                    qMax(0, m_size + m_yOffset));
}

bool CWndShadow::Create(QWidget* window) {
    // Create refuses a null or non-top-level widget, a second call once attached, a zero size, or
    // a platform without translucency.
    if (!window || !window->isWindow() || m_window || m_size <= 0 || !IsSupported()) return false;
    m_window = window;
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setContentsMargins(GetMargins());
    // The painter has no QObject parent: this object owns it and deletes it in its destructor. The
    // painter holds a reference back to this CWndShadow, so the shadow must outlive it.
    m_painter = new CShadowPainter(*this, nullptr);
    window->installEventFilter(m_painter);
    return true;
}

bool CWndShadow::IsSupported() {
    const QString platform = QGuiApplication::platformName();
    // Offscreen and Wayland are accepted without any further check.
    if (platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("wayland"))) return true;
    if (platform != QLatin1String("xcb")) return false;
#ifdef FENNICK_HAVE_XCB
    // Translucent windows need a compositing manager, which owns this selection.
    static const bool composited = [] {
        // Without a running application or an X11 native interface, the check answers false.
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return false;
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        if (!atom) return false;
        bool owned = false;
        if (atom->atom != XCB_ATOM_NONE) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            // xcb replies are malloc'd and must be released with free; a null reply is harmless
            // here.
            std::free(owner);
        }
        std::free(atom);
        return owned;
    }();
    return composited;
#else
    return false;
#endif
}
