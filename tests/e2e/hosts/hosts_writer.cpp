// Rewrites a hosts file for ever, alternately writing this installation's block and removing it, the
// way a start and a stop do. The crash test kills it with SIGKILL at random moments.
//
//   hosts_writer FILE rename [ROOT]  the normal rewrite (a temporary file renamed over FILE, or in place
//                                    where FILE's folder takes no new file); ROOT is the program folder
//                                    whose userdata/temp then keeps the backup
//   hosts_writer FILE bind           the same, with FILE bind-mounted onto itself in a private mount
//                                    namespace, so the rename is refused and the in-place path runs
//   hosts_writer FILE inplace        the in-place rewrite called directly (where namespaces are not allowed)
//
// Prints "ready" before the first rewrite and "round <microseconds> <of which reading>" after it. Exit code 77: bind
// mounts are not allowed here.
//
//   hosts_writer FILE turns CAPTION ROUNDS
//
// One of several installations sharing FILE: ROUNDS times writes its block (new site names each round)
// and, but for the last round, removes it again. Right after each write its block must be in the file,
// since only this writer removes it. Prints "lost <n>", the writes whose block was not there.

#include "core/Globals.h"
#include "servers/HostsBlock.h"
#include "servers/HostsFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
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

bool holdsBlock(const QStringList& lines, const QStringList& block)
{
    const qsizetype at = lines.indexOf(block.first());
    return at >= 0 && lines.mid(at, block.size()) == block;
}

int takeTurns(const QString& file, const QString& caption, int rounds)
{
    int lost = 0;
    for (int r = 1; r <= rounds; ++r) {
        QStringList sites;
        for (int i = 0; i < 20; ++i)
            sites << QStringLiteral("r%1-%2.%3test").arg(r).arg(i).arg(caption);
        const QStringList block = servers::HostsBlock(caption, QStringLiteral("*"), sites, {}, {});
        QString error;
        if (!servers::WriteHostsBlock(file, block, caption, &error)) {
            std::fprintf(stderr, "%s: write %d failed: %s\n", qPrintable(caption), r, qPrintable(error));
            return 1;
        }
        const auto text = servers::readHostsFile(file, &error);
        if (!text) {
            std::fprintf(stderr, "%s: read failed: %s\n", qPrintable(caption), qPrintable(error));
            return 1;
        }
        lost += holdsBlock(text->lines, block) ? 0 : 1;
        if (r < rounds && !servers::RemoveHostsBlock(file, caption, &error)) {
            std::fprintf(stderr, "%s: removal %d failed: %s\n", qPrintable(caption), r, qPrintable(error));
            return 1;
        }
    }
    std::printf("lost %d\n", lost);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QByteArray mode = argv[2];
    if (mode == "turns")
        return argc == 5 ? takeTurns(file, QString::fromLocal8Bit(argv[3]), std::atoi(argv[4])) : 2;
    if (argc == 4 && mode == "rename")
        core::globals().RootDir = QString::fromLocal8Bit(argv[3]);
    else if (argc != 3)
        return 2;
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
