// The progress windows as the long operations drive them: the bar and the taskbar progress move
// together on the window that has both, an advance never passes the total, an empty bar completes
// empty, and the user cannot close a progress window.

#include "app/general.h"
#include "windows/Progress.h"
#include "windows/TForm1.h"
#include "windows/TForm15.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QProgressBar>

#include <gtest/gtest.h>

namespace
{

struct Windows {
    TForm4 f;
    TForm15 form15;
    TForm1 form1;
};

} // namespace

TEST(Progress, StepsMoveBarAndTaskbarTogetherAndStopAtTheTotal)
{
    for (const bool taskbar : {true, false}) {
        SCOPED_TRACE(taskbar ? "with taskbar progress" : "without");
        Windows w;
        w.f.IsVistaOrLater = taskbar;
        QWidget* used = taskbar ? static_cast<QWidget*>(&w.form15) : &w.form1;
        QWidget* other = taskbar ? static_cast<QWidget*>(&w.form1) : &w.form15;
        // Leftovers of an earlier driver are cleared by the reset.
        w.form15.Taskbar1 = {7, 5};
        used->findChild<QProgressBar*>()->setRange(0, 9);
        used->findChild<QProgressBar*>()->setValue(4);

        Progress p = Progress::window();
        ASSERT_EQ(p.bar(), used->findChild<QProgressBar*>());
        p.reset();
        EXPECT_EQ(p.bar()->maximum(), 0);
        EXPECT_EQ(p.bar()->value(), 0);
        p.setTotal(3);
        p.show(QStringLiteral("Loading site icons..."));
        EXPECT_TRUE(used->isVisible());
        EXPECT_FALSE(other->isVisible());
        EXPECT_EQ(used->windowTitle(), QStringLiteral("Loading site icons..."));
        for (int i = 0; i < 5; ++i)
            p.advance();
        EXPECT_EQ(p.bar()->value(), 3); // past the total the bar stays at the total
        p.addToTotal();
        EXPECT_EQ(p.bar()->maximum(), 4);
        EXPECT_EQ(p.bar()->value(), 3);
        if (taskbar) {
            EXPECT_EQ(w.form15.Taskbar1.ProgressMaxValue, 4);
            EXPECT_EQ(w.form15.Taskbar1.ProgressValue, 3);
        }
        p.complete();
        EXPECT_EQ(p.bar()->value(), 4);
        EXPECT_EQ(w.form15.Taskbar1.ProgressValue, taskbar ? 4 : 5);
        EXPECT_EQ(w.form15.Taskbar1.ProgressMaxValue, taskbar ? 4 : 7);
        p.hide();
        EXPECT_FALSE(used->isVisible());
    }
}

TEST(Progress, CompletingAnEmptyBarLeavesItEmpty)
{
    Windows w;
    Progress p = Progress::window();
    p.reset();
    p.show();
    EXPECT_EQ(w.form15.windowTitle(), QStringLiteral("Starting...")); // no caption given: its own stays
    p.complete();
    p.advance();
    EXPECT_EQ(p.bar()->value(), 0);
    EXPECT_EQ(p.bar()->maximum(), 0);
    EXPECT_EQ(w.form15.Taskbar1.ProgressValue, 0);
    // A 0..0 bar is drawn as an empty bar, not as the busy animation.
    TProgressBar empty(&w.form15);
    empty.setRange(0, 1);
    empty.setValue(0);
    empty.resize(p.bar()->size());
    EXPECT_EQ(p.bar()->grab().toImage(), empty.grab().toImage());
    p.hide();
    EXPECT_FALSE(w.form15.isVisible());
}

TEST(Progress, TheUserCannotCloseAProgressWindow)
{
    Windows w;
    for (QWidget* window : {static_cast<QWidget*>(&w.form15), static_cast<QWidget*>(&w.form1)}) {
        window->show();
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
        window->hide();
    }
}

TEST(Progress, WithoutItsWindowEveryStepDoesNothing)
{
    TForm4 f;
    QWidget other; // a window of the panel that is no progress window
    other.setWindowTitle(QStringLiteral("other"));
    Progress p = Progress::window();
    EXPECT_EQ(p.bar(), nullptr);
    p.reset();
    p.setTotal(2);
    p.show(QStringLiteral("x"));
    p.advance();
    p.setPosition(1);
    p.complete();
    EXPECT_FALSE(p.isVisible());
    // Nothing came up in the progress window's place, and no other window was touched.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className() << " " << w->windowTitle().toStdString();
    EXPECT_EQ(other.windowTitle(), QStringLiteral("other"));
    p.hide();
}
