#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

// An event that stays set until it is reset; waiters wake when it is set.
class ManualResetEvent {
public:
    void Set();
    void Reset();
    void Wait();
    bool IsSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

}  // namespace platform
