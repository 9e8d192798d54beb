// Prints the write benchmark's table as TSV: the title, the header row, then the rows.
#include <cstdio>
#include <cstdlib>

#include "BenchData.h"

using namespace benchdata;

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 0;
    std::printf("%s\n", Title().c_str());
    for (int c = 1; c <= kColumns; ++c)
        std::printf("%s%c", Header(c).c_str(), c == kColumns ? '\n' : '\t');
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= kColumns; ++c)
            std::printf("%s%c", Cell(r, c).c_str(), c == kColumns ? '\n' : '\t');
    return 0;
}
