// The same cells and formats as WriteOurs, written directly with libxlsxwriter: the floor for
// what writing a workbook costs here.
#include <cstdio>
#include <cstdlib>
#include <xlsxwriter.h>

#include "BenchData.h"

using namespace benchdata;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.xlsx ROWS\n", argv[0]);
        return 2;
    }
    const int rows = std::atoi(argv[2]);
    lxw_workbook* wb = workbook_new(argv[1]);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "sheet1");

    lxw_format* title = workbook_add_format(wb);
    format_set_font_size(title, 20);
    lxw_format* header = workbook_add_format(wb);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_border(header, LXW_BORDER_THIN);
    lxw_format* text = workbook_add_format(wb);
    // Built-in number format 49 is Excel's text format "@", which the text columns use.
    format_set_num_format_index(text, 49);
    format_set_border(text, LXW_BORDER_THIN);
    lxw_format* number = workbook_add_format(wb);
    format_set_border(number, LXW_BORDER_THIN);

    // Merges row 0 across all 20 columns with an empty string, then writes the title into the
    // merged range's first cell.
    worksheet_merge_range(ws, 0, 0, 0, kColumns - 1, "", title);
    worksheet_write_string(ws, 0, 0, Title().c_str(), title);
    // The header row, sheet row 1, is 30 points high.
    worksheet_set_row(ws, 1, 30, nullptr);
    for (int c = 1; c <= kColumns; ++c)
        worksheet_write_string(ws, 1, lxw_col_t(c - 1), Header(c).c_str(), header);
    // Data row r goes to sheet row r + 1, so row 1 lands just below the headers.
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const std::string s = Cell(r, c);
            // Column 20 holds amounts such as 800 and goes in as a number; strtod turns the text
            // back into one.
            if (c == kNumberColumn)
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c - 1), std::strtod(s.c_str(), nullptr), number);
            else if (s.empty())
                worksheet_write_blank(ws, lxw_row_t(r + 1), lxw_col_t(c - 1), text);
            else
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c - 1), s.c_str(), text);
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
