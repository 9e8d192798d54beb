#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/Session.h"
#include "support/TestDatabase.h"

// Another user's session holding a table with LOCK TABLES … WRITE, on a thread of its own.
// The lock goes when Release is called, or by itself after `maxSeconds`, so that code that
// waits for it on the UI thread shows up as a failed test instead of a hung one.
class TableLock {
public:
    explicit TableLock(const QString& table, int maxSeconds = 8)
    {
        const db::ConnectionSettings settings = testsupport::TestDatabase();
        m_thread = std::thread([this, table, settings, maxSeconds] {
            db::Session session(settings);
            const bool locked =
                session.Open() && session.Execute(QStringLiteral("LOCK TABLES %1 WRITE").arg(table));
            {
                std::unique_lock lock(m_mutex);
                m_held = locked;
                m_started = true;
                m_changed.notify_all();
                m_changed.wait_for(lock, std::chrono::seconds(maxSeconds), [this] { return m_releaseAsked; });
            }
            session.Execute(QStringLiteral("UNLOCK TABLES"));
            m_held = false;
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started; });
    }
    ~TableLock() { Release(); }

    // Still held: nobody released it and its time has not run out.
    bool Held() const { return m_held.load(); }

    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_releaseAsked = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_releaseAsked = false;
    std::atomic<bool> m_held{false};
    std::thread m_thread;
};
