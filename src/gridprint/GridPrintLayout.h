#pragma once

#include <vector>

// How the rows of a printed grid flow over pages: rows are added to a page while their running
// height stays within `pageHeight`; the row that would exceed it starts the next page, even
// when that row alone is taller than a page. Returns the index (into `rowHeights`) of every
// page's first row; one page, starting at 0, when there are no rows.
std::vector<int> PrintPageFirstRows(const std::vector<int>& rowHeights, int pageHeight);
