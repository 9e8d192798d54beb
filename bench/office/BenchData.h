#pragma once

#include <string>

// The cells both write benchmarks write: a 20-column table of students, as UTF-8. Column 20
// (the amount) is the number column; the others are text-formatted.
namespace benchdata {

constexpr int kColumns = 20;
constexpr int kNumberColumn = 20;

std::string Title();
std::string Header(int column);
std::string Cell(int row, int column);

}  // namespace benchdata
