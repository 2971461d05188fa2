#include "MenuImages.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The pictures live in the panel's static library: their resource must be registered by hand.
static void initMenuImageResource()
{
    Q_INIT_RESOURCE(icons);
}

namespace traymenu
{

namespace
{

QIcon renderImage(int index)
{
    QSvgRenderer svg(QStringLiteral(":/menuimages/%1.svg").arg(index, 2, 10, QLatin1Char('0')));
    QIcon icon;
    // 16 px in menus; the larger sizes serve trays and scaled displays without blurring.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        svg.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

const QList<QIcon>& fixedImages()
{
    static const QList<QIcon> images = [] {
        initMenuImageResource();
        QList<QIcon> list;
        list.reserve(kFixedImageCount);
        for (int i = 0; i < kFixedImageCount; ++i)
            list << renderImage(i);
        return list;
    }();
    return images;
}

void resetImageList(QList<QIcon>& images)
{
    if (images.size() < kFixedImageCount) {
        images = fixedImages();
        return;
    }
    while (images.size() > kFixedImageCount)
        images.removeLast();
}

} // namespace traymenu
