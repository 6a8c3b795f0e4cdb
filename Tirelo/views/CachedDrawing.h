#pragma once

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QString>
#include <cmath>

namespace tirelo::views {

// A drawing that only depends on its size and colours (a card's frame and shadow), painted once
// into an image and taken from the application's image cache afterwards: antialiased rounded
// outlines cost more than the rest of a frame. `cle` names everything the drawing depends on
// but the size and the pixel ratio, which are added here.
template <class Draw>
QPixmap dessinEnCache(const QString& cle, QSize taille, qreal ratio, Draw dessin) {
    const QString entiere =
        QStringLiteral("%1@%2x%3x%4").arg(cle).arg(taille.width()).arg(taille.height()).arg(ratio);
    QPixmap image;
    if (QPixmapCache::find(entiere, &image)) return image;
    image = QPixmap(QSize(static_cast<int>(std::ceil(taille.width() * ratio)),
                          static_cast<int>(std::ceil(taille.height() * ratio))));
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        dessin(painter);
    }
    QPixmapCache::insert(entiere, image);
    return image;
}

}  // namespace tirelo::views
