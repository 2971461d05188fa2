#include "platform/Dialogs.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using platform::Button;
using platform::Message;
using platform::MsgType;

namespace {

class DialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::clearAnswers();
        platform::setHeadlessLogHook([this](const QString& line) { logged << line; });
    }
    void TearDown() override
    {
        platform::clearAnswers();
        platform::setHeadlessLogHook(nullptr);
        platform::setDialogs(nullptr);
    }

    QStringList logged;
};

class Recording : public platform::Dialogs
{
public:
    Button show(const Message& m) override
    {
        texts << m.text;
        return Button::Abort;
    }
    QStringList texts;
};

} // namespace

TEST_F(DialogsTest, QueuedAnswersComeFirstAndKeepTheirBoxes)
{
    platform::queueAnswer(Button::Cancel);
    platform::queueAnswer(Button::No);
    EXPECT_EQ(platform::messageBox(MsgType::Warning, "sv206", Button::OK | Button::Cancel), Button::Cancel);
    EXPECT_EQ(platform::messageBox(MsgType::Confirmation, "again?", Button::Yes | Button::No), Button::No);
    EXPECT_TRUE(logged.isEmpty()); // queued answers show nothing

    const QList<Message> asked = platform::takeAnsweredMessages();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].text, "sv206");
    EXPECT_EQ(asked[0].type, MsgType::Warning);
    EXPECT_EQ(asked[1].buttons, Button::Yes | Button::No);
    EXPECT_TRUE(platform::takeAnsweredMessages().isEmpty());

    // With the queue empty the implementation in use answers; by default the headless one.
    EXPECT_EQ(platform::messageBox(MsgType::Error, "boom"), Button::OK);
    EXPECT_EQ(logged.size(), 1);

    Recording rec;
    platform::setDialogs(&rec);
    EXPECT_EQ(platform::messageBox(MsgType::Information, "to the window"), Button::Abort);
    EXPECT_EQ(rec.texts, QStringList{"to the window"});
    platform::setDialogs(nullptr);
    EXPECT_EQ(platform::messageBox(MsgType::Information, "headless again"), Button::OK);
}

TEST_F(DialogsTest, HeadlessBoxTakesItsDefaultButton)
{
    struct Case {
        platform::Buttons buttons;
        Button defaultButton;
        Button answer;
    };
    const Case cases[] = {
        {Button::OK | Button::Cancel, Button::None, Button::OK},
        {Button::Yes | Button::No | Button::Cancel, Button::None, Button::Yes},
        {Button::Abort | Button::Retry | Button::Ignore, Button::None, Button::Retry},
        {Button::No | Button::Cancel, Button::None, Button::No},
        {Button::OK | Button::Cancel, Button::Cancel, Button::Cancel},
        {Button::OK | Button::Cancel, Button::Yes, Button::OK}, // a default that is not shown is ignored
        {{}, Button::None, Button::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.buttons.toInt()));
        EXPECT_EQ(platform::messageBox(MsgType::Warning, "q", c.buttons, c.defaultButton), c.answer);
    }
}

TEST_F(DialogsTest, HeadlessBoxIsOneLineOnStandardErrorAndInTheLog)
{
    Message m;
    m.type = MsgType::Confirmation;
    m.text = "Первая строка\r\nвторая";
    m.buttons = Button::Cancel | Button::No | Button::Yes; // shown as Yes, No, Cancel
    m.captions = {"Да", "Нет"};                            // the third button keeps its own caption
    m.defaultButton = Button::No;

    // Standard error goes to a file for the length of the box.
    testsupport::TempTree tree;
    const QString errPath = tree.file("stderr.txt");
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE* f = std::fopen(QFile::encodeName(errPath).constData(), "w");
    ASSERT_NE(f, nullptr);
    ::dup2(::fileno(f), 2);
    const Button answer = platform::messageBox(m);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);

    EXPECT_EQ(answer, Button::No);
    const QString expected =
        QCoreApplication::applicationName() + " (Confirmation): Первая строка вторая [Да, Нет, Cancel] -> Нет";
    EXPECT_EQ(logged, QStringList{expected});
    EXPECT_EQ(testsupport::readFile(errPath), expected.toUtf8() + "\n");

    m.caption = "Tavrix: ошибка";
    EXPECT_TRUE(platform::describe(m, Button::Cancel).startsWith("Tavrix: ошибка (Confirmation)"));
}
