// Writes a registry workbook: a title in row 1, headers in row 2, then ROWS records of township,
// village, name and document number, all text in shared strings.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <xlsxwriter.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.xlsx ROWS\n", argv[0]);
        return 2;
    }
    // atoi gives 0 for text that is not a number, which leaves only the title and the headers.
    const int rows = std::atoi(argv[2]);
    static const char* towns[] = {"城关镇", "河口乡", "青山镇", "白水乡", "石门镇", "桥头乡", "东坝镇", "西河乡"};
    static const char* surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴"};
    static const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳"};
    lxw_workbook* wb = workbook_new(argv[1]);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    worksheet_write_string(ws, 0, 0, "全县建档立卡扶贫库", nullptr);
    const char* headers[] = {"乡镇", "村", "姓名", "证件号码"};
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(ws, 1, lxw_col_t(c), headers[c], nullptr);
    char buf[64];
    for (int i = 0; i < rows; ++i) {
        // Rows here count from 0, so records start at the third sheet row, below the title and the
        // headers.
        const lxw_row_t r = lxw_row_t(i + 2);
        worksheet_write_string(ws, r, 0, towns[i % 8], nullptr);
        // For i = 1000, towns[125 % 8 = 5] and 1000 % 997 = 3 give 桥头乡3村.
        std::snprintf(buf, sizeof buf, "%s%d村", towns[i / 8 % 8], i % 997);
        worksheet_write_string(ws, r, 1, buf, nullptr);
        const std::string name = std::string(surnames[i % 10]) + given[i / 10 % 12] + given[i / 120 % 12];
        worksheet_write_string(ws, r, 2, name.c_str(), nullptr);
        // For i = 0 this is 44030419, 60, 00000000 and X, giving 440304196000000000X; the X comes
        // only when i is a multiple of 11.
        std::snprintf(buf, sizeof buf, "44030419%02d%08d%s", 60 + i % 40, i, i % 11 ? "" : "X");
        worksheet_write_string(ws, r, 3, buf, nullptr);
    }
    // Exits 0 only if the workbook closes and saves without error; exit code 2 is kept for wrong
    // usage.
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}
