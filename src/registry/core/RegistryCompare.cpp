#include "registry/core/RegistryCompare.h"

#include <QElapsedTimer>

namespace registry {

int CompareRows(const RegistryIndex& index, const std::vector<CompareRow>& rows, const std::atomic<bool>& running,
                const std::function<void(std::vector<CompareResult>&&)>& deliver, const CompareOptions& options)
{
    std::vector<CompareResult> batch;
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    RegistryIndex::Memo memo;
    for (const CompareRow& row : rows) {
        if (!running.load())
            break;
        batch.push_back({row.tag, index.Match(row.name, row.document, &memo)});
        ++done;
        if (options.afterRow)
            options.afterRow(done - 1);
        if (clock.elapsed() >= options.batchMilliseconds) {
            deliver(std::move(batch));
            batch.clear();
            clock.restart();
        }
    }
    if (!batch.empty())
        deliver(std::move(batch));
    return done;
}

}  // namespace registry
