// The visual style the "skin" setting names and the secondary windows' sizes for the display scaling:
// each of the eleven carried styles is Fusion with its own colours and sheet, dark exactly where the tray
// menu takes its dark images; "Windows" and an unknown name give the platform's look back.

#include "TrayMenuFixture.h"
#include "app/SettingsLoader.h"
#include "app/Styles.h"
#include "settings/TForm7.h"
#include "traymenu/MenuRules.h"
#include "windows/TForm1.h"
#include "windows/TForm10.h"
#include "windows/TForm13.h"
#include "windows/TForm15.h"
#include "windows/TForm5.h"
#include "windows/TForm8.h"

#include <QApplication>
#include <QFrame>
#include <QPlainTextEdit>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

struct Windows {
    TForm5 form5;
    TForm7 form7;
    TForm8 form8;
    TForm10 form10;
    TForm13 form13;
    TForm1 form1;
    TForm15 form15;
};

// The look of the application before any style of the panel was set.
struct PlatformLook {
    QString style = QApplication::style()->name();
    QPalette palette = QApplication::palette();
};

const PlatformLook& platformLook()
{
    static const PlatformLook look;
    return look;
}

} // namespace

TEST(Styles, EachNameGivesItsLookAndTheBands)
{
    const PlatformLook& platform = platformLook();
    traytest::MenuPanel p;
    Windows w;
    QStringList names = panelStyleNames();
    ASSERT_EQ(names.size(), 12);
    ASSERT_EQ(names.first(), "Windows");
    names << "carbon"
          << "No Such Style"
          << ""; // names are exact; an unknown one is the platform's look
    QSet<QRgb> windowColours;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        p.set("skin", name);
        ApplyLoaderStyleAndSizes(p.f);
        const std::optional<PanelStyle> carried = panelStyle(name);
        const QPalette now = QApplication::palette();
        if (!carried) {
            EXPECT_EQ(QApplication::style()->name(), platform.style);
            EXPECT_TRUE(qApp->styleSheet().isEmpty());
            EXPECT_EQ(now.color(QPalette::Window), platform.palette.color(QPalette::Window));
            EXPECT_EQ(now.color(QPalette::Text), platform.palette.color(QPalette::Text));
            EXPECT_FALSE(w.form5.Shape1->isHidden());
            EXPECT_FALSE(w.form10.Shape1->isHidden());
            continue;
        }
        // Beneath the sheet (which wraps the style and hides its name) lies Fusion.
        const QString sheet = qApp->styleSheet();
        EXPECT_FALSE(sheet.isEmpty());
        qApp->setStyleSheet(QString());
        EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
        qApp->setStyleSheet(sheet);
        EXPECT_TRUE(w.form5.Shape1->isHidden());
        EXPECT_TRUE(w.form10.Shape1->isHidden());
        // The carried colours are in use, and each style has its own window colour.
        EXPECT_EQ(now.color(QPalette::Window), carried->palette.color(QPalette::Window));
        EXPECT_EQ(now.color(QPalette::Highlight), carried->palette.color(QPalette::Highlight));
        windowColours.insert(now.color(QPalette::Window).rgb());
        // Dark where the tray menu shows its images for dark styles; text stands out from its ground.
        EXPECT_EQ(carried->dark, traymenu::isDarkSkin(name));
        const int ground = now.color(QPalette::Base).lightness();
        const int ink = now.color(QPalette::Text).lightness();
        EXPECT_GT(std::abs(ground - ink), 120);
        EXPECT_EQ(ink > ground, carried->dark);
        EXPECT_GT(std::abs(now.color(QPalette::Window).lightness() - now.color(QPalette::WindowText).lightness()), 120);
        // A disabled button's text is dimmer than an enabled one's.
        EXPECT_LT(std::abs(now.color(QPalette::Disabled, QPalette::ButtonText).lightness() -
                           now.color(QPalette::Button).lightness()),
                  std::abs(now.color(QPalette::ButtonText).lightness() - now.color(QPalette::Button).lightness()));
    }
    EXPECT_EQ(windowColours.size(), 11);
}

TEST(Styles, WindowSizesFollowTheDisplayScaling)
{
    traytest::MenuPanel p;
    Windows w;
    struct Case {
        double scale;
        QSize form10, form5, form13, form7, progress;
    };
    // Halves go to the even neighbour: 477.5 -> 478, 212.5 -> 212, 377.5 -> 378.
    const Case cases[] = {
        {1.0, {500, 302}, {344, 170}, {316, 159}, {584, 382}, {500, 33}},
        {1.25, {625, 378}, {430, 212}, {395, 199}, {730, 478}, {625, 41}},
        {1.5, {750, 453}, {516, 255}, {474, 238}, {876, 573}, {750, 50}},
    };
    for (const char* skin : {"Windows", "Carbon"}) {
        p.set("skin", skin);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(skin) + " " + std::to_string(c.scale));
            // Other sizes first, as a user's dragging leaves them.
            for (QWidget* win :
                 {static_cast<QWidget*>(&w.form10), static_cast<QWidget*>(&w.form5), static_cast<QWidget*>(&w.form13),
                  static_cast<QWidget*>(&w.form7), static_cast<QWidget*>(&w.form1), static_cast<QWidget*>(&w.form15)})
                win->resize(900, 700);
            p.f.DpiScale = c.scale;
            ApplyLoaderStyleAndSizes(p.f);
            EXPECT_EQ(w.form10.size(), c.form10);
            EXPECT_EQ(w.form5.size(), c.form5);
            EXPECT_EQ(w.form13.size(), c.form13);
            EXPECT_EQ(w.form7.size(), c.form7);
            EXPECT_EQ(w.form1.size(), c.progress);
            EXPECT_EQ(w.form15.size(), c.progress);
        }
    }
    p.set("skin", "Windows");
    ApplyLoaderStyleAndSizes(p.f);
}

// An open log viewer gets its caret back at the start of the last line of the page in view, with nothing
// selected.
TEST(Styles, OpenLogViewerKeepsItsCaretOnTheLastLine)
{
    traytest::MenuPanel p;
    Windows w;
    w.form8.show();
    w.form8.PageControl1->setCurrentIndex(0);
    QPlainTextEdit* memo = w.form8.Memos[0];
    memo->setPlainText(QStringLiteral("first line\nsecond line\nthe last line"));
    memo->selectAll();
    p.set("skin", "Light");
    ApplyLoaderStyleAndSizes(p.f);
    const QTextCursor c = memo->textCursor();
    EXPECT_FALSE(c.hasSelection());
    EXPECT_EQ(c.block(), memo->document()->lastBlock());
    EXPECT_EQ(c.positionInBlock(), 0);
    p.set("skin", "Windows");
    ApplyLoaderStyleAndSizes(p.f);
}

// A change of the desktop's theme, told to the open settings window: the sizes come back, the bands stay as
// they are, and the carried style stays in use.
TEST(Styles, ThemeChangeSetsTheSizesAgain)
{
    traytest::MenuPanel p;
    Windows w;
    p.set("skin", "Carbon");
    ApplyLoaderStyleAndSizes(p.f);
    w.form5.Shape1->setVisible(true);
    w.form7.show();
    w.form7.resize(900, 700);
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&w.form7, &change);
    QCoreApplication::processEvents();
    // The design size, or what the window's contents need where that is more.
    EXPECT_EQ(w.form7.size(), QSize(584, 382).expandedTo(w.form7.minimumSizeHint()));
    EXPECT_FALSE(w.form5.Shape1->isHidden());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), panelStyle("Carbon")->palette.color(QPalette::Window));
    p.set("skin", "Windows");
    ApplyLoaderStyleAndSizes(p.f);
}
