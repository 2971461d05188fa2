#pragma once

#include "core/SettingsSchema.h"

#include <QList>
#include <QString>

class QTableWidget;

// The settings window's list grids. A grid's header is its heading row; its data rows are the table's
// rows. An empty list is one data row without text.
namespace settings
{

// Sizes the column to its widest text (the heading included) in the grid's font, plus the grid
// line and a margin; never narrower than minWidth. It also shrinks when the texts got shorter.
void AutoSizeGridColumn(QTableWidget* grid, int column, int minWidth);

// Orders the data rows by the column's text, ignoring letter case by the user's locale; rows with
// equal cells follow the order of their remaining cells. Every empty cell then holds a single blank
// (callers that look for empty cells trim first).
void SortStringGrid(QTableWidget* grid, int column);

// One grid as the loader fills it from its list file.
struct GridSpec {
    const char* grid; // the grid's name
    core::ListFile file;
    int columns;
    int sortColumn;
    QList<int> minWidths; // design pixels, one a column
};
// In the loader's order: aliases, scheduler, domains, FTP users, links.
const QList<GridSpec>& gridSpecs();

// Fills the grid from the list file (missing or empty: one empty row), sorts it and sizes its
// columns (minimum widths times dpiScale, halves rounded to even). A file that cannot be read counts
// as missing.
void fillGridFromFile(QTableWidget* grid, const GridSpec& spec, const QString& path, double dpiScale);

// Shows the column's cells as bullets (a password column): the cells keep their text for the editor and
// the save; "-" (no password) and blank cells show as they are.
void maskGridColumn(QTableWidget* grid, int column);

// The cell's text ("" for a cell never set).
QString cellText(const QTableWidget* grid, int row, int column);
void setCellText(QTableWidget* grid, int row, int column, const QString& text);

} // namespace settings
