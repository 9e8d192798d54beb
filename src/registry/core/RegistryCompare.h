#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "registry/core/RegistryIndex.h"

namespace registry {

// One student as the comparison copied it from the grid; `tag` finds the row again later,
// wherever it has moved.
struct CompareRow {
    intptr_t tag = 0;
    QString name;
    QString document;
};

struct CompareResult {
    intptr_t tag = 0;
    RegistryMatch match;
};

struct CompareOptions {
    // Results are handed over at least this often, so the grid fills as the work goes on.
    int batchMilliseconds = 100;
    // Called after every row, on the worker (tests hold the worker there).
    std::function<void(int index)> afterRow;
};

// Compares the rows in order against `index`, checking `running` before each row and stopping
// when it is cleared. Finished rows go to `deliver` in batches, the last batch before returning.
// Returns the number of rows compared.
int CompareRows(const RegistryIndex& index, const std::vector<CompareRow>& rows, const std::atomic<bool>& running,
                const std::function<void(std::vector<CompareResult>&&)>& deliver, const CompareOptions& options = {});

// The same without the registry on this desk: the rows go to the server's look-up routine in
// `base` (the program's database) in batches, as bound values, and its answers come back in
// batches to `deliver`. A unit below the county compares this way: it may not read the
// registry, and need not download it. False with `error` set when a call fails.
bool CompareRowsOnServer(db::Session& session, const QString& base, const std::vector<CompareRow>& rows,
                         const std::atomic<bool>& running,
                         const std::function<void(std::vector<CompareResult>&&)>& deliver, QString* error);

}  // namespace registry
