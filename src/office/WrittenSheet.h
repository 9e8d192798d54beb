#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "office/CellNumber.h"

namespace office {

// One worksheet being built before it is saved: the cells with their values and formats, row
// heights, merged ranges and bordered blocks. Rows and columns count from 0.
class WrittenSheet {
public:
    enum Flag : uint8_t {
        HasValue = 1,
        IsNumber = 2,    // the text holds the number in its shortest exact form
        TextFormat = 4,  // number format "@": what is written stays text
        Centered = 8,
        TitleFont = 16,  // 20-point, not bold
    };

    struct Cell {
        std::string text;  // UTF-8
        uint8_t flags = 0;
        uint8_t look = 0;  // a number's format (PackLook); 0 for General
    };

    // A number look in the few bits a cell keeps for it, and back.
    static uint8_t PackLook(const NumberLook& look)
    {
        return uint8_t(std::min(look.decimals, kMaxLookDecimals) | (look.grouped ? kGroupedBit : 0));
    }
    static NumberLook UnpackLook(uint8_t packed)
    {
        NumberLook look;
        look.decimals = packed & (kGroupedBit - 1);
        look.grouped = (packed & kGroupedBit) != 0;
        return look;
    }
    static constexpr int kLookKinds = 64;  // packed looks lie below this

    // A rectangle, inclusive; for borders, whether the inside lines are drawn too.
    struct Block {
        int firstRow, firstCol, lastRow, lastCol;
        bool insideVertical = false;
        bool insideHorizontal = false;
    };

    explicit WrittenSheet(const QString& name);

    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }

    Cell& At(int row, int col);
    const Cell* Find(int row, int col) const;

    void SetRowHeight(int row, double points) { m_rowHeights[row] = points; }
    void AddMerge(const Block& block);
    void AddBorders(const Block& block) { m_borders.push_back(block); }

    // The smallest rectangle holding every cell, merge and border; false when the sheet is blank.
    bool UsedRange(Block* range) const;

    int RowCount() const { return int(m_rows.size()); }
    // The cells of a row; the saver empties each row once it has been written out.
    std::vector<Cell>& Row(int row) { return m_rows[row]; }
    const std::map<int, double>& RowHeights() const { return m_rowHeights; }
    const std::vector<Block>& Merges() const { return m_merges; }
    const std::vector<Block>& Borders() const { return m_borders; }

private:
    static constexpr uint8_t kGroupedBit = 32;

    QString m_name;
    std::vector<std::vector<Cell>> m_rows;
    std::map<int, double> m_rowHeights;
    std::vector<Block> m_merges;
    std::vector<Block> m_borders;
};

}  // namespace office
