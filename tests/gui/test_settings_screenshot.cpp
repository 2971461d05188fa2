// The settings window as pictures: every page in English and in Russian, filled from the default
// profile, with no caption cut short and no two controls over each other; each page is saved as a PNG
// artifact for a person to look at (under $TAVRIX_SHOTS_DIR too when it is set).

#include "SettingsFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace
{

// Every visible control of the page that shows a text of its own, with the size that text needs.
void checkPage(QWidget* page, const QString& where)
{
    QList<QWidget*> shown;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || w->width() == 0)
            continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty())
                continue;
            const int need = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
            if (!l->wordWrap()) {
                EXPECT_GE(l->width(), l->sizeHint().width())
                    << where.toStdString() << " " << l->objectName().toStdString();
            }
            EXPECT_GE(l->height(), need) << where.toStdString() << " " << l->objectName().toStdString();
            shown << w;
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // A check box needs its mark beside the text; a push button only room for its text.
            const int need =
                qobject_cast<QCheckBox*>(b) ? b->sizeHint().width() : b->fontMetrics().horizontalAdvance(b->text()) + 8;
            if (!b->text().isEmpty()) {
                EXPECT_GE(b->width(), need) << where.toStdString() << " " << b->objectName().toStdString();
            }
            shown << w;
        } else if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)) {
            if (!w->objectName().isEmpty())
                shown << w;
        }
    }
    // A grid is on top of what lies under it (the memos of the domain and alias pages).
    for (QTableWidget* g : page->findChildren<QTableWidget*>()) {
        if (!g->isVisibleTo(page))
            continue;
        QWidget* top = page->childAt(g->mapTo(page, g->rect().center()));
        EXPECT_TRUE(top == g || g->isAncestorOf(top)) << where.toStdString() << " " << g->objectName().toStdString();
    }
    // Controls side by side on one page never overlap (a control inside a group box is measured in
    // the page's coordinates).
    for (int i = 0; i < shown.size(); ++i) {
        const QRect a(shown[i]->mapTo(page, QPoint(0, 0)), shown[i]->size());
        for (int j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->isAncestorOf(shown[j]) || shown[j]->isAncestorOf(shown[i]))
                continue;
            const QRect b(shown[j]->mapTo(page, QPoint(0, 0)), shown[j]->size());
            EXPECT_FALSE(a.intersects(b)) << where.toStdString() << ": " << shown[i]->objectName().toStdString()
                                          << " over " << shown[j]->objectName().toStdString();
        }
    }
}

void shootAll(settingstest::SettingsPanel& p, const QString& lang)
{
    p.f.DomainList = {"site.test", "blog.test"};
    p.tree.tree.write("userdata/profiles/Default_domains.txt", "site.test;/site\r\nblog.test;\"/my blog\"\r\n");
    p.tree.tree.write("userdata/profiles/Default_aliases.txt", "www.site.test;site.test\r\n");
    p.tree.tree.write("userdata/profiles/Default_links.txt", "\xEF\xBB\xBF\"Web mail\";Mail;http://localhost/mail\r\n");
    p.tree.tree.write("userdata/profiles/Default_cron.txt", "\"*/5 * * * *\";%progdir%/bin/job\r\n");
    p.tree.tree.write("userdata/profiles/Default_ftpusers.txt", ":;web;-;rw;%sitedir%/\r\n");
    p.tree.tree.write("userdata/profiles/Default_autostart.txt", "/usr/bin/xterm\r\n");
    p.open();
    const QString dir = QStringLiteral(TAVRIX_BINARY_DIR "/artifacts");
    const QString extra = qEnvironmentVariable("TAVRIX_SHOTS_DIR");
    QDir().mkpath(dir);
    for (int i = 0; i < TForm7::kPageCount; ++i) {
        p.w.PageControl1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("settings-%1-%2.png").arg(lang).arg(i, 2, 10, QLatin1Char('0'));
        checkPage(p.w.PageControl1->widget(i), name);
        const QPixmap shot = p.w.grab();
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name));
        if (!extra.isEmpty())
            shot.save(extra + QLatin1Char('/') + name);
    }
}

} // namespace

TEST(SettingsScreenshot, EveryPageInEnglish)
{
    settingstest::SettingsPanel p;
    shootAll(p, QStringLiteral("en"));
}

TEST(SettingsScreenshot, EveryPageInRussian)
{
    settingstest::SettingsPanel p;
    paneltest::setIni(p.tree.tree, p.tree.init(), QStringLiteral("lang"), QStringLiteral("Russian"));
    p.f.ChangeLang(&p.f);
    p.set(QStringLiteral("hostsfile"), p.tree.tree.file(QStringLiteral("hosts")));
    ASSERT_EQ(p.f.LangName, QStringLiteral("Russian"));
    shootAll(p, QStringLiteral("ru"));
}
