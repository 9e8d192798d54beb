/*
 * Runs each task on its own QThread, counting running tasks in an atomic and keeping each token in
 * a serial-keyed map for CancelAllTasks. The finished handler runs done, logs the duration,
 * schedules the thread's deletion, unregisters the token and only then lowers the count;
 * WaitForTasks pumps events so those handlers can run.
 */
#include "platform/TaskRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <map>

namespace platform {

Q_LOGGING_CATEGORY(lcTasks, "tarnwell.tasks", QtWarningMsg)

namespace {

std::atomic<int> g_running{0};

// The tokens of the running tasks, by a serial number, so that CancelAllTasks reaches them.
QMutex g_tokensMutex;
std::map<quint64, CancelToken> g_tokens;
quint64 g_nextSerial = 0;

quint64 Register(const CancelToken& token)
{
    QMutexLocker lock(&g_tokensMutex);
    const quint64 serial = ++g_nextSerial;
    g_tokens.emplace(serial, token);
    return serial;
}

void Unregister(quint64 serial)
{
    QMutexLocker lock(&g_tokensMutex);
    g_tokens.erase(serial);
}

QThread* Start(const QString& name, CancelToken token, std::function<void(const CancelToken&)> work,
               std::function<void()> done)
{
    // Counted before the thread starts, so RunningTaskCount already includes the task when Start
    // returns.
    ++g_running;
    const quint64 serial = Register(token);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    qCDebug(lcTasks).noquote() << "start" << name << serial;
    QThread* thread = QThread::create([work = std::move(work), token] { work(token); });
    // The application object lives on the UI thread: `done` runs there whoever started the task.
    QObject* context = QCoreApplication::instance() ? static_cast<QObject*>(QCoreApplication::instance())
                                                    : static_cast<QObject*>(thread);
    QObject::connect(thread, &QThread::finished, context,
                     [thread, name, serial, clock, token, done = std::move(done)] {
                         if (done)
                             done();
                         qCDebug(lcTasks).noquote() << "end" << name << serial << clock->elapsed() << "ms"
                                                    << (token.IsCancelled() ? "cancelled" : "");
                         thread->deleteLater();
                         Unregister(serial);
                         // Decremented last, so WaitForTasks does not report completion before
                         // done() has returned.
                         --g_running;
                     });
    thread->start();
    return thread;
}

}  // namespace

CancelToken::CancelToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

void CancelToken::Cancel() const
{
    m_flag->store(true);
}

bool CancelToken::IsCancelled() const
{
    return m_flag->load();
}

QThread* StartTask(std::function<void()> work, std::function<void()> done)
{
    return Start(
        QStringLiteral("task"), CancelToken(), [work = std::move(work)](const CancelToken&) { work(); },
        std::move(done));
}

CancelToken StartTask(const QString& name, std::function<void(const CancelToken&)> work,
                      std::function<void()> done, CancelToken token)
{
    // The QThread pointer is dropped: the caller reaches the task only through the returned token,
    // which shares the registered flag.
    Start(name, token, std::move(work), std::move(done));
    return token;
}

int RunningTaskCount()
{
    return g_running.load();
}

void CancelAllTasks()
{
    // The lock keeps tasks from unregistering mid-iteration; Cancel only stores a flag.
    QMutexLocker lock(&g_tokensMutex);
    for (const auto& [serial, token] : g_tokens)
        token.Cancel();
}

bool WaitForTasks(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (g_running.load() > 0 && !deadline.hasExpired()) {
        // Lets queued finished handlers and blocking UI calls from tasks run; the 20 ms cap and 1
        // ms sleep keep the loop from spinning busily.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Frees the thread objects whose deleteLater the finished handlers queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return g_running.load() == 0;
}

bool DrainTasks(int timeoutMs)
{
    CancelAllTasks();
    const bool drained = WaitForTasks(timeoutMs);
    if (!drained)
        qCWarning(lcTasks) << RunningTaskCount() << "tasks still running at exit";
    return drained;
}

}  // namespace platform
