// Rewrites a hosts file for ever, alternately writing this installation's block and removing it, the
// way a start and a stop do. The crash test kills it with SIGKILL at random moments.
//
//   hosts_writer FILE rename    the normal rewrite (a temporary file renamed over FILE)
//   hosts_writer FILE bind      the same, with FILE bind-mounted onto itself in a private mount
//                               namespace, so the rename is refused and the in-place path runs
//   hosts_writer FILE inplace   the in-place rewrite called directly (where namespaces are not allowed)
//
// Prints "ready" before the first rewrite and "round <microseconds> <of which reading>" after it. Exit code 77: bind
// mounts are not allowed here.

#include "servers/HostsBlock.h"
#include "servers/HostsFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace
{

const QString kCaption = QStringLiteral("0123456789abcdef0123456789abcdef_");

bool bindOntoItself(const QString& file)
{
    const QByteArray f = QFile::encodeName(file);
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) == 0;
}

bool rewriteInPlace(const QString& file, bool withBlock, const QStringList& block)
{
    const auto text = servers::readHostsFile(file);
    if (!text)
        return false;
    const QStringList lines = withBlock ? servers::withHostsBlock(text->lines, block, kCaption)
                                        : servers::withoutHostsBlock(text->lines, kCaption);
    return servers::rewriteHostsFileInPlace(file, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QByteArray mode = argv[2];
    if (mode == "bind" && !bindOntoItself(file))
        return 77;
    const bool inPlace = mode == "inplace";

    QStringList sites;
    for (int i = 0; i < 300; ++i)
        sites << QStringLiteral("site%1.test").arg(i);
    const QStringList block = servers::HostsBlock(kCaption, QStringLiteral("*"), sites, {}, {});

    std::printf("ready\n");
    std::fflush(stdout);
    QElapsedTimer round;
    round.start();
    for (unsigned n = 0;; ++n) {
        const bool withBlock = n % 2 == 0;
        QString error;
        const bool ok = inPlace     ? rewriteInPlace(file, withBlock, block)
                        : withBlock ? servers::WriteHostsBlock(file, block, kCaption, &error)
                                    : servers::RemoveHostsBlock(file, kCaption, &error);
        if (!ok) {
            std::fprintf(stderr, "rewrite failed: %s\n", qPrintable(error));
            return 1;
        }
        if (n == 0) {
            // How much of a rewrite is reading and sorting lines, before the file is touched.
            const qint64 total = round.nsecsElapsed() / 1000;
            QElapsedTimer parse;
            parse.start();
            const auto text = servers::readHostsFile(file);
            if (text)
                servers::withoutHostsBlock(text->lines, kCaption);
            std::printf("round %lld %lld\n", static_cast<long long>(total),
                        static_cast<long long>(parse.nsecsElapsed() / 1000));
            std::fflush(stdout);
        }
    }
}
