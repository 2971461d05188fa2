#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The converter window.
class TForm13 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm13(QWidget* parent = nullptr);
    ~TForm13() override;

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
};

extern TForm13* Form13;
