#pragma once

// A panel with its language texts loaded and its boxes recorded, for the settings window's list editors.

#include "TrayMenuFixture.h"
#include "settings/ListGrid.h"

#include <QTableWidget>

namespace editortest
{

struct EditorPanel : traytest::MenuPanel {
    paneltest::RecordingDialogs boxes;

    EditorPanel()
    {
        f.AppTitle = QStringLiteral("Tavrix");
        platform::setDialogs(&boxes);
    }
    ~EditorPanel() { platform::setDialogs(nullptr); }

    // The texts of the boxes shown since the last call.
    QStringList shown()
    {
        QStringList out;
        for (const platform::Message& m : boxes.shown)
            out << m.text;
        boxes.shown.clear();
        return out;
    }
};

// The grid's rows, every cell trimmed (a sort leaves a blank in empty cells).
inline QList<QStringList> rows(const QTableWidget* grid)
{
    QList<QStringList> out;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (const QString& c : settings::rowCells(grid, r))
            cells << c.trimmed();
        out << cells;
    }
    return out;
}

} // namespace editortest
