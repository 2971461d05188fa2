#include "GridHelpers.h"

#include "core/ListRows.h"

#include <QCollator>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace settings
{

namespace
{

class MaskedText : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        const QString text = value.toString();
        const QString bare = text.trimmed();
        if (bare.isEmpty() || bare == QLatin1String("-"))
            return QStyledItemDelegate::displayText(value, locale);
        return QString(8, QChar(0x2022));
    }
};

} // namespace

void maskGridColumn(QTableWidget* grid, int column)
{
    grid->setItemDelegateForColumn(column, new MaskedText(grid));
}

QString cellText(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

void setCellText(QTableWidget* grid, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = grid->item(row, column)) {
        item->setText(text);
        return;
    }
    // The grids are edited through the fields above them, never in place.
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid->setItem(row, column, item);
}

void AutoSizeGridColumn(QTableWidget* grid, int column, int minWidth)
{
    const QFontMetrics cells(grid->font());
    int widest = 0;
    if (const QTableWidgetItem* head = grid->horizontalHeaderItem(column))
        widest = QFontMetrics(grid->horizontalHeader()->font()).horizontalAdvance(head->text());
    for (int row = 0; row < grid->rowCount(); ++row)
        widest = std::max(widest, cells.horizontalAdvance(cellText(grid, row, column)));
    const int lineWidth = grid->showGrid() ? 1 : 0;
    grid->setColumnWidth(column, std::max(widest + lineWidth + 10, minWidth));
}

void SortStringGrid(QTableWidget* grid, int column)
{
    const int rows = grid->rowCount();
    const int columns = grid->columnCount();
    if (rows == 0)
        return;
    struct Row {
        QString key;
        QStringList cells;
    };
    QList<Row> all;
    all.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        Row row;
        for (int c = 0; c < columns; ++c)
            row.cells << cellText(grid, r, c);
        // The sort cell first, then every cell: equal sort cells are ordered by the rest of the row.
        row.key = row.cells.value(column) + QLatin1Char('@') + row.cells.join(QLatin1Char('\n'));
        all << std::move(row);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(all.begin(), all.end(),
                     [&](const Row& a, const Row& b) { return collator.compare(a.key, b.key) < 0; });
    const bool sorting = grid->isSortingEnabled();
    grid->setSortingEnabled(false);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QString& cell = all[r].cells[c];
            setCellText(grid, r, c, cell.isEmpty() ? QStringLiteral(" ") : cell);
        }
    }
    grid->setSortingEnabled(sorting);
}

const QList<GridSpec>& gridSpecs()
{
    static const QList<GridSpec> specs = {
        {"StringGrid1", core::ListFile::Aliases, 2, 0, {244, 245}},
        {"StringGrid5", core::ListFile::Cron, 2, 0, {110, 379}},
        {"StringGrid4", core::ListFile::Domains, 2, 0, {174, 315}},
        {"StringGrid2", core::ListFile::FtpUsers, 5, 1, {27, 120, 120, 100, 120}},
        {"StringGrid3", core::ListFile::Links, 3, 0, {162, 162, 164}},
    };
    return specs;
}

void fillGridFromFile(QTableWidget* grid, const GridSpec& spec, const QString& path, double dpiScale)
{
    grid->setColumnCount(spec.columns);
    grid->clearContents();
    QList<core::ListRow> rows;
    if (QFileInfo::exists(path)) {
        if (auto read = core::readListFile(path, core::listFileSpec(spec.file)))
            rows = std::move(read->rows);
    }
    if (rows.isEmpty()) {
        grid->setRowCount(1);
        for (int c = 0; c < spec.columns; ++c)
            setCellText(grid, 0, c, QString());
    } else {
        grid->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const core::ListRow& fields = rows.at(r);
            for (int c = 0; c < spec.columns; ++c) {
                // An empty field shows as a single blank; fields beyond the last column are dropped.
                const QString field = fields.value(c);
                setCellText(grid, r, c, c < fields.size() && field.isEmpty() ? QStringLiteral(" ") : field);
            }
        }
        SortStringGrid(grid, spec.sortColumn);
    }
    for (int c = 0; c < spec.columns; ++c) {
        const double scaled = spec.minWidths.value(c) * dpiScale;
        AutoSizeGridColumn(grid, c, static_cast<int>(std::nearbyint(scaled)));
    }
}

} // namespace settings
