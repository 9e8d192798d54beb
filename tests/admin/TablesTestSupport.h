#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <ostream>

#include "admin/CCreateTble.h"
#include "support/ScriptedPrompter.h"

class QWidget;

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < texts.size(); ++i)
        *os << (i ? ", \"" : "\"") << texts.at(i).toStdString() << '"';
    *os << '}';
}

namespace tablestest {

// Types `text` into the focus widget (or `target` when nothing has the focus or `toTarget`):
// ASCII as keys, other characters as an input method commits them.
void TypeText(QWidget* target, const QString& text, bool toTarget = false);

// Empties the catalogue and drops every data and type table of the test database.
void ClearTables();
// A listed table made directly on the server: the data table with `headers`, its type table
// with one row of `types`, and its name in `tablename`.
void MakeTable(const QString& table, const QStringList& headers, const QStringList& types);
// The names of the data and type tables that exist, sorted.
QStringList ExistingTables();
// The names in `tablename` (or `tablebak`), in the server's order.
QStringList Listed();
QStringList Hidden();
// The one row of a type table, joined by "|".
QString StoredTypes(const QString& table);

// The table management dialog of the county administrator, shown, with its list loaded.
struct Dialog {
    Dialog();
    ~Dialog();
    std::unique_ptr<admin::CCreateTble> dialog;

    CGridCtrl* Grid() const;
    void Wait() const;
    void Activate() const;
    void Press(int id) const;
    // Clicks the cell and types `text` into it as a user does; the editor stays open. In a type
    // cell the list that drops at the first character is closed with Escape before the rest.
    void TypeInCell(int row, int col, const QString& text) const;
    // Opens the type cell's list with F2 and clicks `option` in it; the editor stays open.
    void ChooseInCell(int row, int col, const QString& option) const;
    // Ends an open in-place edit by clicking the row-label cell of row 1.
    void EndEdit() const;
    void SetColumnCount(const QString& count) const;
    void TypeName(const QString& name) const;
    // Opens the table list and clicks `table` in it, then waits for the view.
    void Pick(const QString& table) const;
    static void PickIn(admin::CCreateTble& dialog, const QString& table);
    QStringList ListItems() const;
    QStringList RowTexts(int row) const;
};

}  // namespace tablestest
