#include "app/AppIcon.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

void paintAppIcon(QPainter &painter, int size)
{
    const double s = size;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    painter.setClipPath(tile);

    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0.0, QColor(0xcf, 0xe1, 0xee));
    sky.setColorAt(0.6, QColor(0xf1, 0xf4, 0xef));
    painter.fillRect(QRectF(0, 0, s, s), sky);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf6, 0xe7, 0xb8));
    painter.drawEllipse(QPointF(s * 0.72, s * 0.28), s * 0.14, s * 0.14);

    QPainterPath hill;
    hill.moveTo(0, s * 0.62);
    hill.cubicTo(s * 0.25, s * 0.38, s * 0.45, s * 0.50, s * 0.62, s * 0.56);
    hill.cubicTo(s * 0.80, s * 0.46, s * 0.92, s * 0.50, s, s * 0.56);
    hill.lineTo(s, s);
    hill.lineTo(0, s);
    painter.setBrush(QColor(0x8d, 0xb3, 0xab));
    painter.drawPath(hill);

    const double waterTop = s * 0.70;
    QLinearGradient water(0, waterTop, 0, s);
    water.setColorAt(0.0, QColor(0x7f, 0xab, 0xbd));
    water.setColorAt(1.0, QColor(0x4f, 0x7f, 0x93));
    painter.fillRect(QRectF(0, waterTop, s, s - waterTop), water);

    // The bridge: pebbles laid along an arch, two courses deep; fewer and larger when small.
    const int stones = size <= 24 ? 5 : size <= 48 ? 8 : 11;
    const double left = s * 0.08, right = s * 0.92, rise = s * 0.20;
    const double w = (right - left) / stones;
    painter.setPen(size <= 24 ? Qt::NoPen : QPen(QColor(0x4e, 0x5b, 0x5f), std::max(1.0, s / 96)));
    for (int course = 0; course < 2; ++course) {
        for (int i = 0; i <= stones; ++i) {
            const double x = left + i * w;
            const double t = (x - left) / (right - left);
            const double y = waterTop - rise * std::sin(M_PI * t) - course * w * 0.62 + w * 0.15;
            const int shade = 0xb4 - course * 0x18 + ((i * 37 + course * 11) % 5) * 6;
            painter.setBrush(QColor(shade, shade - 10, shade - 26));
            painter.drawEllipse(QPointF(x, y), w * 0.56, w * 0.36);
        }
    }
    painter.restore();
}

QIcon appIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintAppIcon(painter, size);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
