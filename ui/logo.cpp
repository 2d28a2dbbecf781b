// The start-up logo: a quill over an ink line and the product name, drawn
// with QPainter so the program carries no picture file.
#include "ui/tform_kt42r.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kt42r::ui {

QPixmap draw_logo(int width)
{
    const int w = std::max(width, 40);
    const int h = w / 4;
    QPixmap pixmap(w, h);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(w / 800.0, h / 200.0);

    // The quill: a curved vane with its shaft, tip down at the ink line.
    QPainterPath vane;
    vane.moveTo(60, 170);
    vane.cubicTo(70, 110, 120, 40, 210, 20);
    vane.cubicTo(190, 70, 150, 120, 60, 170);
    QLinearGradient ink(60, 170, 210, 20);
    ink.setColorAt(0, QColor(20, 40, 110));
    ink.setColorAt(1, QColor(90, 150, 230));
    p.fillPath(vane, ink);
    p.setPen(QPen(QColor(240, 244, 255), 3));
    p.drawLine(QPointF(62, 168), QPointF(196, 34));
    p.setPen(QPen(QColor(20, 40, 110), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(40, 182), QPointF(760, 182));

    QFont name(QStringLiteral("DejaVu Serif"));
    name.setPixelSize(96);
    name.setBold(true);
    p.setFont(name);
    p.setPen(QColor(20, 40, 110));
    p.drawText(QRectF(240, 20, 540, 110), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("KT42R"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(32);
    p.setFont(sub);
    p.setPen(QColor(60, 90, 160));
    p.drawText(QRectF(244, 122, 540, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("duplicator monitor"));
    return pixmap;
}

}  // namespace kt42r::ui
