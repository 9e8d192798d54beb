#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace platform {

// Lets only one process of the program run per user. The lock lapses with the process that
// holds it, so a crashed instance never locks users out.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString& name);
    ~SingleInstanceGuard();

    // True when this process is the first; the guard is then held until destruction.
    bool TryAcquire();
    QString LockPath() const;

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

}  // namespace platform
