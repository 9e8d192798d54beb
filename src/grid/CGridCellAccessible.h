#pragma once

#include <QAccessible>
#include <QPointer>

class CGridCellBase;
class CGridCtrl;

// One cell of a grid as assistive tools see it. It stands for a position, not a cell object:
// sorting moves cell objects between rows, and the interface at (row, col) then tells the new text.
class CGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CGridCellAccessible(CGridCtrl* grid, int row, int col);

    // QAccessibleInterface
    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableCellInterface
    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    int columnExtent() const override;
    int rowExtent() const override;
    QAccessibleInterface* table() const override;

private:
    CGridCellBase* Cell() const;
    // The in-place editor open on this cell, if any.
    QWidget* Editor() const;
    // The fixed cells heading this cell's column (or row), from the outermost in.
    QList<QAccessibleInterface*> HeaderCells(bool ofColumn) const;

    QPointer<CGridCtrl> m_grid;
    int m_row;
    int m_col;
};
