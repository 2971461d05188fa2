// Every writer of whole files, run when the room runs out (a file-size limit, a full file system):
// each reports the failure and leaves the old file whole, with no temporary file left beside it.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace
{

struct Outcome {
    int exitCode = -1;
    QMap<QByteArray, QByteArray> fields;
};

Outcome run(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(TAVRIX_FILE_WRITER), args);
    Outcome out;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return out;
    out.exitCode = p.exitCode();
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        out.fields.insert(blank < 0 ? line : line.left(blank), blank < 0 ? QByteArray() : line.mid(blank + 1));
    }
    return out;
}

} // namespace

TEST(FullDisk, EveryWriterReportsTheFailureAndKeepsTheOldFile)
{
    QProcess list;
    list.start(QStringLiteral(TAVRIX_FILE_WRITER), {QStringLiteral("list")});
    ASSERT_TRUE(list.waitForFinished(60000));
    const QStringList names =
        QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(names.size(), 10);

    for (const char* mode : {"fsize", "tmpfs"}) {
        for (const QString& name : names) {
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const Outcome o = run({QString::fromLatin1(mode), name, dir.path()});
            if (o.exitCode == 77) {
                std::cout << mode << ": mounts are not allowed here, this form is left out\n";
                break;
            }
            const std::string what = std::string(mode) + " " + name.toStdString();
            ASSERT_EQ(o.exitCode, 0) << what;
            EXPECT_EQ(o.fields.value("ok"), "0") << what << ": reported success";
            EXPECT_FALSE(o.fields.value("error").isEmpty()) << what << ": no cause given";
            EXPECT_EQ(o.fields.value("kept"), "1") << what << ": the old file was not kept whole";
            EXPECT_EQ(o.fields.value("left"), "") << what << ": leftover files";
        }
    }
}
