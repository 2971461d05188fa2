#include "ListEditors.h"
#include "Pickers.h"
#include "app/WidgetHelpers.h"
#include "core/Globals.h"
#include "core/Text.h"
#include "windows/Named.h"

#include <QCollator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace settings
{

AutostartEditor::AutostartEditor(QWidget* parent, QListWidget* list)
    : QWidget(parent), ListBox2(list ? list : new QListWidget)
{
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Label71 = named<QLabel>(this, "Label71");
    Edit39 = named<QLineEdit>(this, "Edit39");
    showReadOnly(Edit39);
    Button20 = pickerButton(this, "Button20");
    Button19 = named<QPushButton>(this, "Button19");
    BitBtn6 = named<QPushButton>(this, "BitBtn6");
    BitBtn6->setText(QStringLiteral("\u2212"));
    BitBtn6->setFixedWidth(32);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Label71, 0, 0);
    grid->addWidget(Edit39, 1, 0);
    grid->addWidget(Button20, 1, 1);
    grid->addWidget(Button19, 1, 2);
    grid->addWidget(ListBox2, 2, 0, 1, 3);
    grid->addWidget(BitBtn6, 2, 3, Qt::AlignTop);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);

    addOnEnter(this, Button19, {Edit39});
    connect(Button19, &QPushButton::clicked, this, &AutostartEditor::Button19Click);
    connect(BitBtn6, &QPushButton::clicked, this, &AutostartEditor::BitBtn6Click);
    applyTexts();
}

void AutostartEditor::applyTexts()
{
    Label71->setText(core::langText(QStringLiteral("sv148")));
    Button19->setText(core::langText(QStringLiteral("sv58")));
}

void AutostartEditor::Button19Click()
{
    const QString path = core::trimCtl(Edit39->text());
    // Every Add is answered: the path comes only from its picker, and a path already listed stays in
    // the field.
    if (path.isEmpty())
        return refusalBox(emptyFieldText(Label71));
    // The list's own search ignores letter case: a path listed in other letters is not added again.
    for (int i = 0; i < ListBox2->count(); ++i) {
        if (ListBox2->item(i)->text().compare(path, Qt::CaseInsensitive) == 0)
            return refusalBox(core::langText(QStringLiteral("sv2602")));
    }
    QCollator collator(QLocale::system()); // the system's order, whatever the interface language
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    int at = 0;
    while (at < ListBox2->count() && collator.compare(ListBox2->item(at)->text(), path) <= 0)
        ++at;
    ListBox2->insertItem(at, path);
    terrariam(ListBox2);
    Edit39->clear();
}

void AutostartEditor::BitBtn6Click()
{
    for (int i = ListBox2->count() - 1; i >= 0; --i) {
        if (ListBox2->item(i)->isSelected())
            delete ListBox2->takeItem(i);
    }
    if (ListBox2->count() > 0) {
        ListBox2->setCurrentRow(0);
        ListBox2->item(0)->setSelected(true);
    }
}

} // namespace settings
