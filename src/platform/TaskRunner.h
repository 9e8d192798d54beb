#pragma once

#include <functional>

class QThread;

namespace platform {

// Starts `work` on a thread of its own (one thread per operation). The thread object deletes
// itself when the work has finished. `done`, if given, then runs on the UI thread.
QThread* StartTask(std::function<void()> work, std::function<void()> done = {});

// Number of tasks started and not yet finished.
int RunningTaskCount();

// Processes UI events until every task has finished or `timeoutMs` passed; true when none runs.
// Meant for tests and for shutting down.
bool WaitForTasks(int timeoutMs = 30000);

}  // namespace platform
