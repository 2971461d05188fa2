#include "TLink.h"

#include "platform/Guard.h"
#include "platform/Shell.h"

#include <QMouseEvent>

TLink::TLink(QWidget* parent) : QLabel(parent)
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setFontColor(Qt::blue);
}

QColor TLink::fontColor() const
{
    return palette().color(QPalette::WindowText);
}

void TLink::setFontColor(const QColor& c)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

void TLink::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        LinkColor = fontColor();
        setFontColor(ALinkColor);
    }
    QLabel::mousePressEvent(e);
}

void TLink::mouseReleaseEvent(QMouseEvent* e)
{
    const bool left = e->button() == Qt::LeftButton;
    if (left)
        setFontColor(VLinkColor);
    QLabel::mouseReleaseEvent(e);
    if (left && rect().contains(e->position().toPoint())) {
        platform::guard([this] { Click(); });
    }
}

void TLink::Click()
{
    emit clicked();
    if (!URL.isEmpty())
        platform::shell().openUrl(URL);
}
