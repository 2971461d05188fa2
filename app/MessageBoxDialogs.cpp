#include "MessageBoxDialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include <map>

platform::Button MessageBoxDialogs::show(const platform::Message& m)
{
    QMessageBox box;
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.setWindowTitle(platform::captionOf(m));
    box.setText(m.text);
    switch (m.type) {
    case platform::MsgType::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case platform::MsgType::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case platform::MsgType::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case platform::MsgType::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    // One role for all buttons keeps them in the panel's order instead of the style's.
    std::map<QAbstractButton*, platform::Button> answers;
    const platform::Button def = platform::defaultButtonOf(m);
    for (platform::Button b : platform::orderedButtons(m.buttons)) {
        QPushButton* pb = box.addButton(platform::buttonCaption(m, b), QMessageBox::ActionRole);
        answers[pb] = b;
        if (b == def)
            box.setDefaultButton(pb);
        if (b == platform::Button::Cancel ||
            (b == platform::Button::No && !m.buttons.testFlag(platform::Button::Cancel)))
            box.setEscapeButton(pb);
    }
    box.exec();
    const auto it = answers.find(box.clickedButton());
    return it == answers.end() ? platform::Button::None : it->second;
}
