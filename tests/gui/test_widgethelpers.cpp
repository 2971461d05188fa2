#include "app/WidgetHelpers.h"
#include "core/Globals.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QImage>
#include <QListWidget>

#include <gtest/gtest.h>

using testsupport::TempTree;

TEST(WidgetHelpers, SetMenuIconAppendsLoadableIconsAndFallsBackToImage12)
{
    TempTree tree;
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    const QString ico = tree.file("site.ico");
    ASSERT_TRUE(img.save(ico, "ICO"));
    tree.write("broken.ico", "not an icon");

    TImageList images;
    for (int i = 0; i < 13; ++i)
        images.append(QIcon());
    QAction item;
    EXPECT_EQ(SetMenuIcon(&item, ico, images), 13);
    EXPECT_EQ(images.size(), 14);
    EXPECT_FALSE(item.icon().isNull());

    for (const QString& bad : {tree.file("broken.ico"), tree.file("missing.ico")}) {
        QAction other;
        EXPECT_EQ(SetMenuIcon(&other, bad, images), kDefaultMenuImage);
        EXPECT_EQ(images.size(), 14); // nothing appended for a file that does not load
    }
}

TEST(WidgetHelpers, TerrariamMeasuresTheWidestEntry)
{
    QListWidget list;
    EXPECT_EQ(terrariam(&list), 2); // an empty list: 0 + 2
    list.addItems({"a", "a much longer profile name", "b"});
    const int w = QFontMetrics(list.font()).horizontalAdvance("a much longer profile name");
    EXPECT_EQ(terrariam(&list), w + 2);
}

TEST(WidgetHelpers, MyMessageDlgGivesTheButtonsTheCallersCaptions)
{
    platform::queueAnswer(platform::Button::No);
    const auto answer = MyMessageDlg(nullptr, "Stop the servers?", platform::MsgType::Confirmation,
                                     platform::Button::Yes | platform::Button::No, {"Stop", "Keep"}, "Tavrix");
    EXPECT_EQ(answer, platform::Button::No);
    const auto shown = platform::takeAnsweredMessages();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].caption, "Tavrix");
    EXPECT_EQ(platform::buttonCaption(shown[0], platform::Button::Yes), "Stop");
    EXPECT_EQ(platform::buttonCaption(shown[0], platform::Button::No), "Keep");
}

TEST(WidgetHelpers, GetFileIconFallsBackToTheDefaultIcon)
{
    TempTree tree;
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    tree.mkdir("modules/system");
    ASSERT_TRUE(img.save(tree.file("modules/system/default.ico"), "ICO"));
    core::globals().RootDir = tree.path();
    EXPECT_FALSE(GetFileIcon(tree.file("no/such/file")).isNull());
    tree.write("readme.txt", "x");
    GetFileIcon(tree.file("readme.txt")); // an existing file: the desktop's icon, possibly empty
    core::globals().RootDir.clear();
}
