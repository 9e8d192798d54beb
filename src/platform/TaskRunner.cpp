#include "platform/TaskRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>

namespace platform {

namespace {
std::atomic<int> g_running{0};
}

QThread* StartTask(std::function<void()> work, std::function<void()> done)
{
    ++g_running;
    QThread* thread = QThread::create([work = std::move(work)] { work(); });
    QObject::connect(thread, &QThread::finished, thread, [thread, done = std::move(done)] {
        if (done)
            done();
        thread->deleteLater();
        --g_running;
    });
    thread->start();
    return thread;
}

int RunningTaskCount()
{
    return g_running.load();
}

bool WaitForTasks(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (g_running.load() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return g_running.load() == 0;
}

}  // namespace platform
