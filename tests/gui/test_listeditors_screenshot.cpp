// Each list editor as a picture, filled with a few rows the way a user leaves them: captions carry their
// language texts, columns are wide enough for their texts, and the pictures are saved as PNG artifacts
// (and to $TAVRIX_SHOTS_DIR when set) for a person to look at.

#include "EditorFixture.h"
#include "settings/FaviconRefresh.h"
#include "settings/ListEditors.h"
#include "windows/TForm15.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using editortest::EditorPanel;

namespace
{

void save(QWidget& w, const QString& name, QSize size = QSize(569, 331))
{
    w.resize(size);
    w.show();
    QCoreApplication::processEvents();
    const QPixmap shot = w.grab();
    EXPECT_EQ(shot.size(), w.size());
    QStringList dirs{QStringLiteral(TAVRIX_BINARY_DIR "/artifacts")};
    if (!qEnvironmentVariableIsEmpty("TAVRIX_SHOTS_DIR"))
        dirs << qEnvironmentVariable("TAVRIX_SHOTS_DIR");
    for (const QString& dir : dirs) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
}

// Every column shows its widest cell whole.
void expectCellsFit(const QTableWidget* grid)
{
    const QFontMetrics fm(grid->font());
    for (int c = 0; c < grid->columnCount(); ++c) {
        for (int r = 0; r < grid->rowCount(); ++r)
            EXPECT_GT(grid->columnWidth(c), fm.horizontalAdvance(settings::cellText(grid, r, c))) << r << "," << c;
    }
}

} // namespace

TEST(ListEditorsScreenshot, EachEditorFilledAndSaved)
{
    EditorPanel p;
    {
        settings::AliasEditor e;
        e.ComboBox1->addItems({QStringLiteral("site.test"), QStringLiteral("shop.test")});
        e.ComboBox2->addItems({QStringLiteral("site.test"), QStringLiteral("*.site.test")});
        for (const char* alias : {"www.site.test", "*.shop.test", "old-site.test"}) {
            e.ComboBox2->setEditText(QString::fromLatin1(alias));
            e.Button3Click();
        }
        EXPECT_EQ(e.Label2->text(), "Alias");
        expectCellsFit(e.StringGrid1);
        save(e, QStringLiteral("editor-aliases"));
    }
    {
        settings::DomainEditor e;
        for (auto [host, folder] : {std::pair{"shop.test", "/shop/public_html"}, std::pair{"blog.local", "/blog"}}) {
            e.Edit25->setText(QString::fromLatin1(host));
            e.Edit26->setText(QString::fromLatin1(folder));
            e.Button16Click();
        }
        e.Edit25->setText(QStringLiteral("new.test"));
        e.Edit26->setText(QStringLiteral("/new"));
        EXPECT_EQ(e.BitBtn4->toolTip(), "Delete the domain together with its site folder");
        expectCellsFit(e.StringGrid4);
        save(e, QStringLiteral("editor-domains"));
    }
    {
        settings::FtpUserEditor e;
        settings::fillGrid(e.StringGrid2, {{":", "admin", "-", "rw", "%sitedir%/"},
                                           {".", "guest", "guest1", "ro", "%sitedir%/shop/public_html/"}});
        e.sizeColumns();
        e.Edit5->setText(QStringLiteral("newuser"));
        EXPECT_EQ(e.ComboBox8->currentText(), "Read and write");
        expectCellsFit(e.StringGrid2);
        save(e, QStringLiteral("editor-ftpusers"));
    }
    {
        settings::LinkEditor e;
        settings::fillGrid(e.StringGrid3, {{"Tracker", "Work", "https://tracker.example.test/issues?mine=1"},
                                           {"Docs", "-", "%realprogdir%/docs"}});
        e.sizeColumns();
        expectCellsFit(e.StringGrid3);
        save(e, QStringLiteral("editor-links"));
    }
    {
        settings::SchedulerEditor e;
        settings::fillGrid(e.StringGrid5, {{"*/5 * * * *", "php %sitedir%/shop/cron.php"}, {"0 3 * * 1", "backup"}});
        e.sizeColumns();
        e.Edit32->setText(QStringLiteral("30"));
        expectCellsFit(e.StringGrid5);
        save(e, QStringLiteral("editor-scheduler"));
    }
    {
        settings::AutostartEditor e;
        for (const char* path : {"%realprogdir%/tools/watch.sh", "/usr/bin/redis-commander"}) {
            e.Edit39->setText(QString::fromLatin1(path));
            e.Button19Click();
        }
        e.Edit39->setText(QStringLiteral("/opt/app/start.sh"));
        save(e, QStringLiteral("editor-autostart"));
    }
    {
        // The refresh's progress window halfway.
        TForm15 progress;
        settings::refreshProgressStart(p.f);
        for (int i = 0; i < 6; ++i)
            settings::refreshProgressGrow(p.f);
        for (int i = 0; i < 4; ++i)
            settings::refreshProgressStep();
        EXPECT_EQ(progress.windowTitle(), "Loading site icons...");
        EXPECT_EQ(progress.ProgressBar1->value(), 4);
        save(progress, QStringLiteral("favicon-refresh-progress"), progress.size());
        settings::refreshProgressFinish(p.f);
        EXPECT_FALSE(progress.isVisible());
    }
}
