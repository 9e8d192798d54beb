/*
 * Set raises a mutex-guarded flag and wakes all waiters; Wait blocks until the flag is true.
 */
#include "platform/ManualResetEvent.h"

namespace platform {

void ManualResetEvent::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_cv.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

void ManualResetEvent::Wait()
{
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups.
    m_cv.wait(lock, [this] { return m_set; });
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

}  // namespace platform
