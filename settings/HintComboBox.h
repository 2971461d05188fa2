#pragma once

#include <QComboBox>
#include <QStringList>

class QLabel;

// A combo box that keeps one hint text per entry and shows the hint of the entry under the mouse
// pointer in a small window while its list is open. An empty line shows no hint (and hides the hint of
// the entry before). Every combo box of the settings window is one; most never get hints.
class TComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);
    ~TComboBox() override;

    const QStringList& HintList() const { return FHintList; }
    void SetHintList(const QStringList& value) { FHintList = value; }

    // The small window that shows a hint; nullptr until the first hint was shown.
    QLabel* hintWindow() const { return FHintWin; }
    // Widest wanted width of a hint, in pixels, before its text wraps.
    static constexpr int kHintWidth = 150;

    void showPopup() override;
    void hidePopup() override;

signals:
    // The list is about to open (before it shows): handlers rebuild the hints here.
    void dropDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showHintAt(const QPoint& viewPos, const QPoint& globalPos);
    void hideHint();

    QStringList FHintList;
    QLabel* FHintWin = nullptr;
};
