#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <cstdint>

class CGridCtrl;

// The edit box the grid opens over a text cell. It ends once: on a key that leaves it or when
// it loses the focus, handing the text and the key that ended it to the grid.
class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
public:
    CInPlaceEdit(CGridCtrl* grid, QRect rect, uint32_t format, int row, int col,
                 const QString& initialText, uint32_t firstKey, const QString& typed);

    // Shows the editor, takes the focus and applies the first key.
    void Start();
    void EndEdit();
    uint32_t LastKey() const { return m_lastKey; }
    int Row() const { return m_row; }
    int Col() const { return m_col; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void LeaveWithKey(uint32_t key);
    void GrowToText();

    QPointer<CGridCtrl> m_grid;
    int m_row;
    int m_col;
    QString m_initialText;
    uint32_t m_firstKey;
    QString m_typed;
    uint32_t m_lastKey = 0;
    bool m_exitOnArrows;
    QRect m_rect;
    bool m_ending = false;
};
