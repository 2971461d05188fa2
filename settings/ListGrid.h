#pragma once

// The string grids of the settings window's list pages. A grid's data rows are the table's rows (its
// header row is the table's horizontal header); an empty list is one row whose cells are all empty.

#include "GridHelpers.h"

#include <QList>
#include <QString>
#include <QStringList>

class QTableWidget;

namespace settings
{

QStringList rowCells(const QTableWidget* grid, int row);

// Removes data row index. The one row of a grid is emptied instead, so the grid keeps its blank row.
void DeleteGridRow(int index, QTableWidget* grid);

// A design width scaled by the display factor, rounded to the nearest pixel (halves to even).
int scaledWidth(int designWidth, double dpiScale);
// Sizes every column with its design minimum.
void sizeGridColumns(QTableWidget* grid, const QList<int>& designMinimums, double dpiScale);

// Gives the grid its columns and headers and one blank row when it has none.
void prepareGrid(QTableWidget* grid, const QStringList& headers);

// Where a new entry goes: the blank row of an empty list (one row whose key cell is blank after
// trimming), else a row appended at the end. Returns the row.
int placeRow(QTableWidget* grid, int keyColumn, const QStringList& cells);

// Key forms: a key cell (trimmed) names key as it stands or in double quotes; the four-form match also
// takes the key with its quotes doubled, bare or in double quotes.
bool keyMatchesTwo(const QString& cell, const QString& key);
bool keyMatchesFour(const QString& cell, const QString& key);
// The first data row whose key cell matches, -1 for none.
int findKeyRow(const QTableWidget* grid, int keyColumn, const QString& key, bool fourForms);

// Selects a whole row and makes it the top visible row.
void selectTopRow(QTableWidget* grid, int row);

// The data rows whose key cell is not blank after trimming, cells as they stand, in the grid's order.
QList<QStringList> gridRows(const QTableWidget* grid, int keyColumn);
// Fills the grid with rows (an empty list gives the one blank row).
void fillGrid(QTableWidget* grid, const QList<QStringList>& rows);

} // namespace settings
