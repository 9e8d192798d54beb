/*
 * Makes the benchmark table's texts from the row and column alone, so every run and every program
 * that calls them gets the same cells: Title for the sheet, Header for the column names counted
 * from 1, and Cell for each cell.
 */
#include "BenchData.h"

#include <cstdio>

namespace benchdata {

std::string Title()
{
    return "2026年学生资助名单";
}

std::string Header(int column)
{
    // Takes columns 1 to kColumns only.
    static const char* names[kColumns] = {"乡镇", "学校", "姓名", "身份证号", "性别", "年级", "学段", "贫困类型",
                                          "户主", "户主身份证", "村", "组", "电话", "银行", "账号", "开户人",
                                          "备注一", "备注二", "备注三", "金额"};
    return names[column - 1];
}

std::string Cell(int row, int column)
{
    static const char* towns[] = {"城关镇", "河口乡", "青山镇", "白水乡", "石门镇", "桥头乡"};
    static const char* grades[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级"};
    static const char* surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄"};
    static const char* given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋"};
    char buf[64];
    switch (column) {
    case 1: return towns[row % 6];
    case 2: std::snprintf(buf, sizeof buf, "第%d小学", row % 40 + 1); return buf;
    // Row 83 gives 赵 (83 % 8 = 3), 伟 (83 / 8 % 10 = 0) and 芳 (83 / 80 % 10 = 1), which makes 赵伟芳.
    case 3: return std::string(surnames[row % 8]) + given[row / 8 % 10] + given[row / 80 % 10];
    case 4: std::snprintf(buf, sizeof buf, "4403041980%08d", row); return buf;
    case 5: return row % 2 ? "男" : "女";
    case 6: return grades[row % 6];
    case 7: return "小学";
    case 8: return row % 3 ? "建档立卡" : "低保";
    case 9: return std::string(surnames[row % 8]) + "建国";
    case 10: std::snprintf(buf, sizeof buf, "4403041960%07dX", row); return buf;
    case 11: std::snprintf(buf, sizeof buf, "%s村", given[row % 10]); return buf;
    case 12: std::snprintf(buf, sizeof buf, "%d组", row % 9 + 1); return buf;
    case 13: std::snprintf(buf, sizeof buf, "139%08d", row); return buf;
    case 14: return "农村信用社";
    case 15: std::snprintf(buf, sizeof buf, "6228%015d", row); return buf;
    case 16: return std::string(surnames[row % 8]) + "建国";
    // The amount runs from 500 to 1100 in steps of 100: row 10 gives 500 + 3 * 100 = 800.
    case kNumberColumn: std::snprintf(buf, sizeof buf, "%d", 500 + row % 7 * 100); return buf;
    // Columns 17 to 19, the remarks, stay empty.
    default: return "";
    }
}

}  // namespace benchdata
