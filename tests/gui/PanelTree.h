#pragma once

// A copy of the shipped default tree in a temporary folder, for start-up tests, and a message-box
// recorder.

#include "platform/Dialogs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace paneltest
{

// Replaces (or adds) one key=value line of a section in a small ini file of the tree.
inline void setIni(const testsupport::TempTree& tree, const QString& rel, const QString& key, const QString& value)
{
    QStringList lines = QString::fromUtf8(tree.read(rel)).split(QLatin1Char('\n'));
    bool done = false;
    for (QString& line : lines) {
        if (line.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            line = key + QLatin1Char('=') + value;
            done = true;
            break;
        }
    }
    if (!done)
        lines.insert(1, key + QLatin1Char('=') + value); // right below "[main]"
    tree.write(rel, lines.join(QLatin1Char('\n')).toUtf8());
}

// The default tree with English chosen, so no picker waits for an answer.
struct PanelTree {
    testsupport::TempTree tree;

    PanelTree()
    {
        testsupport::copyTree(QStringLiteral(TAVRIX_SOURCE_DIR "/stack"), tree.path());
        tree.mkdir(QStringLiteral("userdata/logs"));
        setIni(tree, QStringLiteral("userdata/init.ini"), QStringLiteral("lang"), QStringLiteral("English"));
    }
    QString root() const { return tree.path(); }
    QString program() const { return tree.file(QStringLiteral("Tavrix")); }
    QString init() const { return QStringLiteral("userdata/init.ini"); }
    QString profile() const { return QStringLiteral("userdata/profiles/Default.ini"); }
    QString log() const { return QString::fromUtf8(tree.read(QStringLiteral("userdata/logs/main.log"))); }
};

// Records every box and answers with the queued answer or the box's default button.
class RecordingDialogs : public platform::Dialogs
{
public:
    QList<platform::Message> shown;
    QList<platform::Button> answers;

    platform::Button show(const platform::Message& m) override
    {
        shown << m;
        return answers.isEmpty() ? platform::defaultButtonOf(m) : answers.takeFirst();
    }
};

} // namespace paneltest
