#pragma once

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TLink;

// The update window: announces a newer version with its change text.
class TForm10 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm10(QWidget* parent = nullptr);
    ~TForm10() override;

    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr; // the announced version, digits joined by "."
    QPlainTextEdit* Memo1 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // do not announce this version again
    QPushButton* Button1 = nullptr;
    TLink* Link1 = nullptr;
    QFrame* Shape1 = nullptr;

    void Button1Click();
};

extern TForm10* Form10;
