#include "ListGrid.h"

#include "core/Text.h"

#include <QCollator>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace settings
{

QStringList rowCells(const QTableWidget* grid, int row)
{
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c)
        cells << cellText(grid, row, c);
    return cells;
}

void DeleteGridRow(int index, QTableWidget* grid)
{
    if (index < 0 || index >= grid->rowCount())
        return;
    if (grid->rowCount() == 1) {
        for (int c = 0; c < grid->columnCount(); ++c)
            setCellText(grid, 0, c, QString());
        return;
    }
    grid->removeRow(index);
}

int scaledWidth(int designWidth, double dpiScale)
{
    // nearbyint rounds in the default mode: halves go to the even neighbour.
    return static_cast<int>(std::nearbyint(designWidth * dpiScale));
}

void sizeGridColumns(QTableWidget* grid, const QList<int>& designMinimums, double dpiScale)
{
    for (int c = 0; c < grid->columnCount(); ++c)
        AutoSizeGridColumn(grid, c, scaledWidth(designMinimums.value(c), dpiScale));
}

void prepareGrid(QTableWidget* grid, const QStringList& headers)
{
    grid->setColumnCount(int(headers.size()));
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->setVisible(false);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    if (grid->rowCount() == 0)
        grid->setRowCount(1);
}

int placeRow(QTableWidget* grid, int keyColumn, const QStringList& cells)
{
    int row = 0;
    if (grid->rowCount() == 1 && core::trimCtl(cellText(grid, 0, keyColumn)).isEmpty()) {
        row = 0;
    } else {
        row = grid->rowCount();
        grid->setRowCount(row + 1);
    }
    for (int c = 0; c < grid->columnCount(); ++c)
        setCellText(grid, row, c, cells.value(c));
    return row;
}

bool keyMatchesTwo(const QString& cell, const QString& key)
{
    const QString c = core::trimCtl(cell);
    return c == key || c == QLatin1Char('"') + key + QLatin1Char('"');
}

bool keyMatchesFour(const QString& cell, const QString& key)
{
    if (keyMatchesTwo(cell, key))
        return true;
    const QString c = core::trimCtl(cell);
    QString doubled = key;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return c == doubled || c == QLatin1Char('"') + doubled + QLatin1Char('"');
}

int findKeyRow(const QTableWidget* grid, int keyColumn, const QString& key, bool fourForms)
{
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QString cell = cellText(grid, r, keyColumn);
        if (fourForms ? keyMatchesFour(cell, key) : keyMatchesTwo(cell, key))
            return r;
    }
    return -1;
}

void selectTopRow(QTableWidget* grid, int row)
{
    if (row < 0 || row >= grid->rowCount())
        return;
    grid->setCurrentCell(row, 0);
    grid->selectRow(row);
    grid->scrollToItem(grid->item(row, 0), QAbstractItemView::PositionAtTop);
}

QList<QStringList> gridRows(const QTableWidget* grid, int keyColumn)
{
    QList<QStringList> rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (!core::trimCtl(cellText(grid, r, keyColumn)).isEmpty())
            rows << rowCells(grid, r);
    }
    return rows;
}

void fillGrid(QTableWidget* grid, const QList<QStringList>& rows)
{
    grid->clearContents();
    grid->setRowCount(std::max<int>(1, int(rows.size())));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c)
            setCellText(grid, r, c, rows[r].value(c));
    }
}

} // namespace settings
