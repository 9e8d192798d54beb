#pragma once

#include <QAccessibleWidget>
#include <QHash>

#include "grid/GridTypes.h"

class CGridCtrl;

// What assistive tools and desktop automation see of a grid: a table whose rows and columns are
// the grid's own (fixed rows and columns included, shown as column and row headers), each cell
// a child. Cell interfaces are made when asked for and kept only until the grid's shape
// changes, so a grid of a hundred thousand rows costs nothing until someone looks at a cell.
class CGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CGridAccessible(CGridCtrl* grid);
    ~CGridAccessible() override;

    // Registers the factory that gives every grid this interface; safe to call repeatedly.
    static void InstallFactory();
    // Tells listening tools what changed in `grid`: Focus (the focus cell moved or the grid got
    // the focus), SelectionWithin, NameChanged (a cell's text, or with an invalid cell every
    // cell's) and TableModelChanged (rows or columns came or went). Focus and text changes go
    // out once per turn of the event loop, so a load or a paste makes one event.
    static void Announce(CGridCtrl* grid, QAccessible::Event event, CellPos cell);
    // Whether announcing is worth anything: a tool listens, or a recorder is in place.
    static bool Listening();
    // Hands announcements to `recorder` instead of the accessibility framework (nullptr: back to
    // the framework). Tests use it: the framework drops events while no tool is listening.
    using Recorder = void (*)(QAccessibleEvent* event);
    static void SetRecorder(Recorder recorder);

    CGridCtrl* Grid() const;
    // How many cell interfaces exist at the moment.
    int CachedCellCount() const;

    // QAccessibleInterface
    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int column) override;
    bool unselectRow(int row) override;
    bool unselectColumn(int column) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    void QueueTextChange(CellPos cell);
    void ScheduleFlush();
    void Flush();
    void FlushTextChanges();
    void DropCells();
    static void Send(QAccessibleEvent* event);

    mutable QHash<quint64, QAccessible::Id> m_cells;
    CellBlock m_pending;  // cells whose text changed since the last announcement
    bool m_focusPending = false;
    bool m_flushQueued = false;
};
