#pragma once

// A link's web site on 127.0.0.1 whose favicon, a red 16 × 16 icon, is answered only once the test lets
// it go: the test acts while the panel's fetch of it is under way.

#include "support/LoopbackHttpServer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QSemaphore>

namespace favicontest
{

inline const QColor kIconColour = Qt::red;

class HeldIconSite
{
public:
    HeldIconSite() : server_([this](const testsupport::HttpRequest& r) { return answer(r); }) {}
    // A request still held must not keep the server's thread from ending.
    ~HeldIconSite() { held_.release(1000); }
    HeldIconSite(const HeldIconSite&) = delete;
    HeldIconSite& operator=(const HeldIconSite&) = delete;

    QString url() const { return server_.url(); }
    // Whether the fetch has come as far as the icon (its claim in the cache stands by then).
    bool iconAsked() const { return server_.targets().contains("/favicon.ico"); }
    void letGo() { held_.release(); }

private:
    testsupport::HttpResponse answer(const testsupport::HttpRequest& r)
    {
        testsupport::HttpResponse response;
        if (r.target != "/favicon.ico") {
            response.status = 404;
            return response;
        }
        held_.tryAcquire(1, 30000);
        response.body = icon_;
        return response;
    }
    static QByteArray redIcon()
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(kIconColour);
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        image.save(&bytes, "ICO");
        return bytes.data();
    }

    QSemaphore held_;
    QByteArray icon_ = redIcon();
    testsupport::LoopbackHttpServer server_;
};

} // namespace favicontest
