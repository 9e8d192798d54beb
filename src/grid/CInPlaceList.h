#pragma once

#include <QComboBox>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <cstdint>

class CComboEdit;
class CGridCtrl;

// The drop-down list the grid opens over a combo cell, dropped at once.
class CInPlaceList : public QComboBox {
    Q_OBJECT
public:
    CInPlaceList(CGridCtrl* grid, QRect rect, uint32_t style, const QStringList& options, int row,
                 int col, const QString& initialText, uint32_t firstKey, const QString& typed);

    void Start();
    void EndEdit();
    // The edit field (style 2), or nullptr for a pure list.
    CComboEdit* EditPart() const { return m_edit; }
    uint32_t LastKey() const { return m_lastKey; }
    // Width of the dropped list: the widest option with room for a scroll bar, at most 200.
    int DroppedWidth() const;
    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    // Keys reach the dropped list first; they are made to act as they do in the edit field.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void LeaveWithKey(uint32_t key);
    void ResetText();
    bool ListKey(QKeyEvent* key);
    void HighlightRow(int row);

    QPointer<CGridCtrl> m_grid;
    CComboEdit* m_edit = nullptr;
    int m_row;
    int m_col;
    QString m_initialText;
    uint32_t m_firstKey;
    QString m_typed;
    uint32_t m_lastKey = 0;
    bool m_ending = false;
};
