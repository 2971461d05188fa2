// The About, update, converter and language windows as pictures in each of the three languages: no
// text is cut off by its control, and each picture is saved as a PNG for a person to look at (in
// TAVRIX_SHOTS_DIR when set, else the build's artifacts folder).

#include "TrayMenuFixture.h"
#include "windows/Progress.h"
#include "windows/TForm10.h"
#include "windows/TForm13.h"
#include "windows/TForm15.h"
#include "windows/TForm3.h"
#include "windows/TForm5.h"
#include "windows/TLink.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace
{

QString shot(const QString& name)
{
    QString dir = qEnvironmentVariable("TAVRIX_SHOTS_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral(TAVRIX_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Every visible label and button of the window shows its whole text inside the window.
void expectTextsFit(QWidget* window)
{
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else
            continue;
        SCOPED_TRACE(w->objectName().toStdString() + ": " + text.toStdString());
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
            EXPECT_GE(w->height(), label->heightForWidth(w->width()));
        else
            EXPECT_GE(w->width(), w->sizeHint().width());
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
    }
}

void settle(QWidget* w)
{
    w->show();
    w->adjustSize();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(SmallWindowsScreenshot, EveryTextFitsInEachLanguage)
{
    for (const char* lang : {"Russian", "Ukrainian", "English"}) {
        SCOPED_TRACE(lang);
        traytest::MenuPanel p;
        paneltest::setIni(p.tree.tree, p.tree.init(), QStringLiteral("lang"), QString::fromLatin1(lang));
        p.f.ChangeLang(&p.f);
        p.f.AppTitle = QStringLiteral("Tavrix");
        TForm5 form5;
        TForm10 form10;
        TForm13 form13;
        TForm3 form3;
        TForm15 form15;
        const QString suffix = QLatin1Char('-') + QString::fromLatin1(lang);

        form5.Label1->setText(QStringLiteral("Tavrix 5.4.3"));
        form5.Label3->setText(QStringLiteral("\u00A9 Tavrix"));
        form5.Link1->setText(QStringLiteral("https://tavrix.example.org/"));
        settle(&form5);
        EXPECT_EQ(form5.windowTitle(), core::langText(QStringLiteral("sv20")).trimmed());
        expectTextsFit(&form5);
        EXPECT_TRUE(form5.grab().save(shot(QStringLiteral("about") + suffix)));

        form10.Label4->setText(QStringLiteral("5.4.4"));
        form10.Memo1->setPlainText(QStringLiteral("New: the log viewer finds text.\nFixed: the start after a "
                                                  "crash.\nFaster start of the servers."));
        settle(&form10);
        EXPECT_EQ(form10.Label2->text(), core::langText(QStringLiteral("sv111")));
        expectTextsFit(&form10);
        // The version stands right after the title, the link right after its text.
        EXPECT_EQ(form10.Label4->x(), form10.Label3->x() + form10.Label3->width());
        EXPECT_GT(form10.Link1->x(), form10.Label2->x() + form10.Label2->sizeHint().width() - 1);
        EXPECT_TRUE(form10.grab().save(shot(QStringLiteral("update") + suffix)));

        settle(&form13);
        form13.Edit1->setText(QStringLiteral("пример.рф"));
        expectTextsFit(&form13);
        EXPECT_TRUE(form13.grab().save(shot(QStringLiteral("converter") + suffix)));

        form3.setWindowTitle(QStringLiteral("Tavrix"));
        settle(&form3);
        expectTextsFit(&form3);
        EXPECT_TRUE(form3.grab().save(shot(QStringLiteral("language") + suffix)));

        Progress progress = Progress::window();
        progress.reset();
        progress.setTotal(10);
        progress.show(core::langText(QStringLiteral("sv251")));
        for (int i = 0; i < 4; ++i)
            progress.advance();
        settle(&form15);
        EXPECT_TRUE(form15.grab().save(shot(QStringLiteral("progress") + suffix)));
        progress.hide();
    }
}
