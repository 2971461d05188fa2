#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// A label that acts as a web link: underlined in the link colour, red while pressed, the visited
// colour after a click, and a click opens URL in the desktop's browser.
class TLink : public QLabel
{
    Q_OBJECT
public:
    explicit TLink(QWidget* parent = nullptr);

    QString URL;
    QColor LinkColor = Qt::blue;
    QColor ALinkColor = Qt::red;
    QColor VLinkColor = QColor(128, 0, 128);

    QColor fontColor() const;
    // The click: the owner's handler first, then the address to the desktop when there is one.
    void Click();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setFontColor(const QColor& c);
};
