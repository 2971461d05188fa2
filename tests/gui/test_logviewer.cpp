// The log viewer on a panel's tree: what the loader puts on each page and which pages it shows, the
// page in view when its page goes away, the delete commands, the search, the keys and the mail log's
// double-click.

#include "ShellFixture.h"
#include "core/Setting.h"
#include "windows/LogPages.h"
#include "windows/TForm8.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace
{

struct Viewer : shelltest::ShellPanel {
    TForm8 v;

    QString log(const QString& name, const QByteArray& bytes)
    {
        return file(QStringLiteral("userdata/logs/") + name, bytes);
    }
    bool exists(const QString& name) const
    {
        return QFileInfo::exists(tree.tree.file(QStringLiteral("userdata/logs/") + name));
    }
    QString page(int i) const { return v.Memos[i]->toPlainText(); }
    bool shown(int i) const { return v.PageControl1->isTabVisible(i); }
    void key(QObject* to, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QCoreApplication::sendEvent(to, &e);
    }
    QString selected(int i) const { return v.Memos[i]->textCursor().selectedText(); }
};

} // namespace

TEST(LogViewer, OpenFillsThePagesFromTheEndsOfTheLogs)
{
    Viewer p;
    p.set(QStringLiteral("logreadsize"), QStringLiteral("1"));
    p.set(QStringLiteral("mysql_driver"), QStringLiteral("MariaDB-10.11"));
    p.set(QStringLiteral("mysql_log"), QStringLiteral("0"));
    QByteArray big(5000, 'x');
    big += "\nlast line of main\n\n";
    p.log(QStringLiteral("main.log"), big);
    p.log(QStringLiteral("Apache-2.4_errora.log"), "\xEF\xBB\xBF  \r\n[error] one\r\n[error] two\r\n\r\n");
    p.log(QStringLiteral("PHP-8.2_error.log"), "PHP Warning: a\n\nPHP Warning: b\n\n\nPHP Warning: c\n");
    p.log(QStringLiteral("mail_debug.log"), "");
    p.f.openlogs(&p.f);

    EXPECT_TRUE(p.v.isVisible());
    EXPECT_EQ(p.page(0).size(), 1024 - 2);
    EXPECT_TRUE(p.page(0).endsWith(QStringLiteral("x\nlast line of main")));
    EXPECT_EQ(p.page(4), QStringLiteral("[error] one\n[error] two"));
    EXPECT_EQ(p.page(5), QStringLiteral("PHP Warning: a\nPHP Warning: b\n\nPHP Warning: c"));
    EXPECT_EQ(p.page(13), QString());
    // Apache with its queries log, MariaDB without, nothing else.
    QList<int> shown;
    for (int i = 0; i < logs::kPageCount; ++i)
        if (p.shown(i))
            shown << i;
    EXPECT_EQ(shown, QList<int>({0, 3, 4, 5, 7, 13}));
    EXPECT_EQ(p.v.PageControl1->tabText(0), p.text(QStringLiteral("sv28")));
    EXPECT_EQ(p.v.PageControl1->tabText(3), QStringLiteral("Apache") + p.text(QStringLiteral("sv32")));
    EXPECT_EQ(p.v.windowTitle(), p.text(QStringLiteral("sv24")));
    // The caret is on the last line of the page in view.
    EXPECT_EQ(p.v.Memos[0]->textCursor().block().text(), QStringLiteral("last line of main"));
    EXPECT_FALSE(p.v.ComboBox1->isVisible());

    // logreadsize 0 (or below): every page empty, the pages still chosen by their conditions.
    p.set(QStringLiteral("logreadsize"), QStringLiteral("-3"));
    p.set(QStringLiteral("http_log"), QStringLiteral("0"));
    p.f.openlogs(&p.f);
    for (int i = 0; i < logs::kPageCount; ++i)
        EXPECT_EQ(p.page(i), QString()) << i;
    EXPECT_FALSE(p.shown(3));
    EXPECT_TRUE(p.shown(4));
}

TEST(LogViewer, APageThatGoesAwayHandsTheViewToPageZero)
{
    Viewer p;
    p.log(QStringLiteral("main.log"), "started\n");
    p.set(QStringLiteral("pg_driver"), QStringLiteral("PostgreSQL-16"));
    p.f.openlogs(&p.f);
    p.v.PageControl1->setCurrentIndex(8);
    EXPECT_TRUE(p.v.ComboBox1->isVisible());
    p.set(QStringLiteral("pg_driver"), QStringLiteral("none"));
    p.f.openlogs(&p.f);
    EXPECT_EQ(p.v.PageControl1->currentIndex(), 0);
    EXPECT_FALSE(p.shown(8));
    EXPECT_FALSE(p.v.ComboBox1->isVisible());
    EXPECT_EQ(p.page(0), QStringLiteral("started"));

    p.v.PageControl1->setCurrentIndex(13);
    EXPECT_TRUE(p.v.ComboBox1->isVisible());
}

TEST(LogViewer, ASettingsErrorReachesTheCallerAndShowsNothing)
{
    Viewer p;
    p.set(QStringLiteral("logreadsize"), QStringLiteral("lots"));
    EXPECT_THROW(p.f.openlogs(&p.f), core::ESettingError);
    EXPECT_FALSE(p.v.isVisible());
}

TEST(LogViewer, EncodingListReloads)
{
    Viewer p;
    p.log(QStringLiteral("mail_debug.log"), QByteArray("\xFF\xFEh\0i\0", 6));
    p.f.openlogs(&p.f);
    EXPECT_EQ(p.page(13), QStringLiteral("hi"));
    p.v.ComboBox1->setCurrentIndex(1);
    emit p.v.ComboBox1->activated(1);
    EXPECT_NE(p.page(13), QStringLiteral("hi")); // the UTF8 choice looks for no mark
}
