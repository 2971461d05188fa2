#pragma once

#include <QWidget>

class QComboBox;
class QListWidget;
class QPushButton;
class QTabWidget;

// The settings window. For now the controls that other parts of the panel touch; the pages are
// filled in later.
class TForm7 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPageCount = 13;

    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    QTabWidget* PageControl1 = nullptr;
    QPushButton* Button2 = nullptr;   // save
    QPushButton* Button7 = nullptr;   // reset to defaults
    QPushButton* Button8 = nullptr;   // new profile
    QPushButton* Button9 = nullptr;   // switch profile
    QPushButton* Button10 = nullptr;  // delete profile
    QComboBox* ComboBoxEx1 = nullptr; // language choice
    QListWidget* ListBox1 = nullptr;  // profiles
    QListWidget* ListBox2 = nullptr;  // autostart list
};

extern TForm7* Form7;
