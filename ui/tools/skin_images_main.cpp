// Draws the images of the skin (skin/img) at 1x and 2x; run it again after
// changing a drawing: fennick-skin-images <skin/img folder>.
#include <cmath>
#include <cstdio>
#include <functional>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace {

using Drawing = std::function<void(QPainter&)>;

// kAccent marks the active sort triangle and kMuted the inactive one; kAccentDark ends the logo's
// tile gradient.
const QColor kAccent(0x2F, 0x6F, 0xED);
const QColor kAccentDark(0x1D, 0x4E, 0xD8);
const QColor kMuted(0xB4, 0xBC, 0xC7);

// Renders one drawing at one scale into a transparent image of width * scale by height * scale
// pixels. The painter is scaled so each drawing works in 1x units. Prints to stderr and returns
// false when the file cannot be written.
bool Save(const QString& folder, const QString& name, int width, int height, const Drawing& draw, int scale) {
    QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    draw(painter);
    // Painting is finished before the image is written, so the saved file is complete.
    painter.end();
    const QString file = folder + '/' + name + (scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale)) + ".png";
    if (!image.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

// The program's mark: a door unit (camera, call button, speaker slots) on a
// blue tile, with two signal arcs.
void DrawLogo(QPainter& p, double size) {
    // Corner radius is 22% of the side, so about 14.1 for the 64 logo and about 4 for the 18 one.
    const double r = size * 0.22;
    QLinearGradient tile(0, 0, size, size);
    tile.setColorAt(0, QColor(0x4C, 0x8D, 0xF6));
    tile.setColorAt(1, kAccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0, 0, size, size), r, r);

    // Everything below is laid out on a 64-unit grid; at size 18, u is 0.28125, so the 3.2-unit
    // outline is about 0.9 pixels wide.
    const double u = size / 64.0;
    const QColor white(255, 255, 255);
    QPen outline(white, 3.2 * u);
    outline.setJoinStyle(Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    // The unit spans x 17 to 39, so its centre line x = 28 is where the camera, button and slots
    // sit.
    const QRectF unit(17 * u, 12 * u, 22 * u, 40 * u);
    p.drawRoundedRect(unit, 5 * u, 5 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawEllipse(QPointF(28 * u, 21 * u), 3.4 * u, 3.4 * u);
    // The button is a white disc with a smaller disc in the tile colour drawn over it, giving a
    // ring; drawing them the other way round would hide the inner disc.
    p.drawEllipse(QPointF(28 * u, 33 * u), 4.6 * u, 4.6 * u);
    p.setBrush(QColor(0x1D, 0x4E, 0xD8));
    p.drawEllipse(QPointF(28 * u, 33 * u), 2.0 * u, 2.0 * u);
    p.setBrush(white);
    // Three slots 3.4 units apart start at y 41, 44.4 and 47.8; the last ends at 49.4, inside the
    // unit's bottom edge at 52.
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(23 * u, (41 + i * 3.4) * u, 10 * u, 1.6 * u), 0.8 * u, 0.8 * u);

    QPen arc(white, 3.0 * u, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    p.setBrush(Qt::NoBrush);
    const QPointF centre(40 * u, 24 * u);
    for (int i = 0; i < 2; ++i) {
        const double radius = (7 + i * 6) * u;
        // drawArc takes angles in sixteenths of a degree; starting at -45 degrees and sweeping 90
        // gives arcs that open to the right, with radii 7 and 13 units.
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2), -45 * 16, 90 * 16);
    }
}

// Both diagonals are inset by 12% of the side and drawn 15% wide; at size 10 the inset is 1.2 and
// the round caps reach 0.75 beyond it, so the ends stay 0.45 inside the edges.
void DrawCross(QPainter& p, double size, const QColor& color) {
    QPen pen(color, size * 0.15, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const double m = size * 0.12;
    p.drawLine(QPointF(m, m), QPointF(size - m, size - m));
    p.drawLine(QPointF(size - m, m), QPointF(m, size - m));
}

// Sort indicators, 15 x 17: an up and a down triangle, the active one in the accent.
void DrawSort(QPainter& p, int state) {
    // Both triangles are centred on x = 7.5; the up one's base is at y 7.5 and the down one's at y
    // 9.5, leaving a 2-unit gap between them.
    auto triangle = [&p](bool up, const QColor& color) {
        QPainterPath path;
        if (up) {
            path.moveTo(7.5, 2.5);
            path.lineTo(12, 7.5);
            path.lineTo(3, 7.5);
        } else {
            path.moveTo(7.5, 14.5);
            path.lineTo(12, 9.5);
            path.lineTo(3, 9.5);
        }
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
    };
    // State 1 lights the up triangle and state 2 the down one; 0 or any other value leaves both
    // muted.
    triangle(true, state == 1 ? kAccent : kMuted);
    triangle(false, state == 2 ? kAccent : kMuted);
}

// Copy: two overlapping sheets, 14 x 14, in the secondary ink.
void DrawCopy(QPainter& p) {
    QPen pen(QColor(0x52, 0x60, 0x6D), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(1.5, 1.5, 8, 8.5), 1.5, 1.5);
    // The front sheet is filled white so it hides the back sheet's lines where they overlap; it
    // must be drawn second.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4.5, 4.5, 8, 8.5), 1.5, 1.5);
}

// Search: a magnifier, 14 x 14.
void DrawSearch(QPainter& p, const QColor& color) {
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The handle starts at 9.2, just past the ring (6 + 4.2 / sqrt 2 is about 8.97), so with a 1.6
    // pen the two join.
    p.drawEllipse(QPointF(6, 6), 4.2, 4.2);
    p.drawLine(QPointF(9.2, 9.2), QPointF(12.6, 12.6));
}

}  // namespace

// Returns 2 on a wrong argument count and 1 when the folder cannot be created or a file cannot be
// written; it stops at the first failure, and files written before it stay in place.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <skin/img folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) return 1;
    // One output image: its base file name, its size in 1x pixels and the callback that draws it
    // in those units.
    struct IMAGE_T {
        const char* name;
        int width;
        int height;
        Drawing draw;
    };
    // For the logo entries, the size passed to DrawLogo must match the entry's width and height,
    // because DrawLogo scales to its own argument and not to the image.
    const IMAGE_T images[] = {
        {"logo", 64, 64, [](QPainter& p) { DrawLogo(p, 64); }},
        {"logo_small", 18, 18, [](QPainter& p) { DrawLogo(p, 18); }},
        {"icon", 256, 256, [](QPainter& p) { DrawLogo(p, 256); }},
        {"close", 10, 10, [](QPainter& p) { DrawCross(p, 10, Qt::white); }},
        {"minimize", 10, 10,
         [](QPainter& p) {
             p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
             // A single line across the middle of the 10 x 10 box.
             p.drawLine(QPointF(1.2, 5), QPointF(8.8, 5));
         }},
        {"check", 10, 10,
         [](QPainter& p) {
             QPen pen(Qt::white, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
             p.setPen(pen);
             // A tick whose short stroke falls to (4, 7.6) and whose long stroke rises to the top
             // right.
             p.drawPolyline(QPolygonF({QPointF(1.5, 5.2), QPointF(4, 7.6), QPointF(8.6, 2.4)}));
         }},
        {"arrow_down", 10, 6,
         [](QPainter& p) {
             QPen pen(QColor(0x52, 0x60, 0x6D), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
             p.setPen(pen);
             // A chevron spanning nearly the whole 10 x 6 box, its point at the middle bottom.
             p.drawPolyline(QPolygonF({QPointF(1.5, 1.2), QPointF(5, 4.6), QPointF(8.5, 1.2)}));
         }},
        {"normal", 15, 17, [](QPainter& p) { DrawSort(p, 0); }},
        {"inc", 15, 17, [](QPainter& p) { DrawSort(p, 1); }},
        {"dec", 15, 17, [](QPainter& p) { DrawSort(p, 2); }},
        {"copy", 14, 14, [](QPainter& p) { DrawCopy(p); }},
        {"search", 14, 14, [](QPainter& p) { DrawSearch(p, Qt::white); }},
    };
    // Each image is written at 1x and then 2x; only "icon" is 256 wide, so the 12 entries give 23
    // files.
    for (const IMAGE_T& image : images) {
        for (int scale : {1, 2}) {
            // The window icon is large enough already.
            if (scale == 2 && image.width >= 256) continue;
            if (!Save(folder, QString::fromLatin1(image.name), image.width, image.height, image.draw, scale)) return 1;
        }
    }
    return 0;
}
