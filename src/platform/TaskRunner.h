#pragma once

#include <QLoggingCategory>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace platform {

// "tarnwell.tasks": every task's start and end with its name and duration. Off by default;
// QT_LOGGING_RULES="tarnwell.tasks.debug=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcTasks)

// A request to stop a task. Copies share one flag: the starter (a window) keeps a copy and
// cancels it, the task looks at its own copy between steps and returns early. Cheap to copy,
// safe from any thread. Cancelling does not interrupt a call already under way (a statement
// waiting for the server): the task notices when that call returns.
class CancelToken {
public:
    CancelToken();

    void Cancel() const;
    bool IsCancelled() const;

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

// Starts `work` on a thread of its own (one thread per operation). `done`, if given, then runs
// on the UI thread; the thread object deletes itself afterwards. Call from the UI thread. This
// form cannot be cancelled by its caller, though CancelAllTasks and WaitForTasks count it.
QThread* StartTask(std::function<void()> work, std::function<void()> done = {});

// A named task that can be cancelled: `work` gets the task's token and should look at it
// between steps; `done` runs on the UI thread when the work has returned, cancelled or not.
// Pass `token` to use one made beforehand; the token is returned either way. `name` goes to
// the tarnwell.tasks log. Call from the UI thread.
CancelToken StartTask(const QString& name, std::function<void(const CancelToken&)> work,
                      std::function<void()> done = {}, CancelToken token = CancelToken());

// Number of tasks started and not yet finished (their `done` included).
int RunningTaskCount();

// Cancels the token of every running task.
void CancelAllTasks();

// Processes UI events (so that tasks waiting on the UI thread go on) until every task has
// finished or `timeoutMs` passed; true when none runs. Meant for tests and for shutting down.
bool WaitForTasks(int timeoutMs = 30000);

// At exit, after the event loop has ended: cancels every task and waits for them as
// WaitForTasks does. True when none runs any more.
bool DrainTasks(int timeoutMs);

}  // namespace platform
