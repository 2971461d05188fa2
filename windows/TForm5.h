#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class TLink;

// The About window.
class TForm5 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    QLabel* Label1 = nullptr; // product name and version
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr; // notice line
    TLink* Link1 = nullptr;
    QFrame* Shape1 = nullptr; // grey band at the bottom
};

extern TForm5* Form5;
