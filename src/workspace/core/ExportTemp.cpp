/*
 * Creates a file beside each export target and keeps an on-disk record of "pid path" lines for
 * those files, so that files whose process is gone can be deleted later. Every record change goes
 * through ChangeRecord, under an in-process mutex and a lock file. An ExportTempFile clears
 * leftovers, claims a name, then notes it in g_inUse and in the record. Commit renames it onto the
 * target, and the destructor deletes an uncommitted file and drops both notes.
 */
#include "workspace/core/ExportTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace workspace {

namespace {

// Guards g_record and g_inUse; ChangeRecord holds it through the whole read-change-write, so its
// callbacks may read g_inUse.
QMutex g_mutex;
QString g_record;
QSet<QString> g_inUse;  // the files of this process's exports under way

struct Entry {
    qint64 pid;
    QString path;
};

// Signal 0 only tests whether the process exists; EPERM means it exists under another user, so it
// still counts as alive.
bool ProcessAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Only our own kind of file is ever removed, whatever the record says.
bool IsTempName(const QString& path)
{
    // Matches names such as ".report.xls.0a1b2c3d.part", with lower-case hex as arg() writes it.
    static const QRegularExpression name(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.part$"));
    return name.match(QFileInfo(path).fileName()).hasMatch();
}

std::vector<Entry> ReadRecord()
{
    std::vector<Entry> entries;
    QFile file(g_record);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // Lines without a space or without a number before it are skipped; the path keeps any later
    // spaces.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype space = line.indexOf(u' ');
        bool ok = false;
        const qint64 pid = line.left(space).toLongLong(&ok);
        if (space > 0 && ok)
            entries.push_back({pid, line.mid(space + 1)});
    }
    return entries;
}

void WriteRecord(const std::vector<Entry>& entries)
{
    // The record is replaced only at commit(), so no process reads it half written; if opening
    // fails, the old record stays.
    QSaveFile file(g_record);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const Entry& e : entries)
        file.write(QByteArray::number(e.pid) + ' ' + e.path.toUtf8() + '\n');
    file.commit();
}

// Runs `change` on the record's entries under a lock that other processes respect too, and
// writes them back. Nothing happens without a record.
template <typename Change>
void ChangeRecord(Change change)
{
    QMutexLocker hold(&g_mutex);
    if (g_record.isEmpty())
        return;
    QDir().mkpath(QFileInfo(g_record).absolutePath());
    QLockFile lock(g_record + QStringLiteral(".lock"));
    // After two seconds of waiting for another holder, the change is dropped without notice.
    if (!lock.tryLock(2000))
        return;
    std::vector<Entry> entries = ReadRecord();
    if (change(entries))
        WriteRecord(entries);
}

}  // namespace

void SetExportTempRecord(const QString& path)
{
    QMutexLocker hold(&g_mutex);
    g_record = path;
}

int RemoveExportLeftovers()
{
    int removed = 0;
    const qint64 self = ::getpid();
    ChangeRecord([&](std::vector<Entry>& entries) {
        std::vector<Entry> kept;
        for (Entry& e : entries) {
            // An entry of this process stays only while its file is in g_inUse, and another
            // process's entry stays while that process runs. Every other entry leaves the record,
            // whether or not its file could be removed.
            const bool live = e.pid == self ? g_inUse.contains(e.path) : ProcessAlive(e.pid);
            if (live) {
                kept.push_back(std::move(e));
                continue;
            }
            if (IsTempName(e.path) && QFile::remove(e.path))
                ++removed;
        }
        const bool changed = kept.size() != entries.size();
        entries = std::move(kept);
        return changed;
    });
    return removed;
}

ExportTempFile::ExportTempFile(const QString& target) : m_target(target)
{
    RemoveExportLeftovers();
    const QFileInfo info(target);
    const QDir dir = info.absoluteDir();
    for (int attempt = 0; attempt < 16 && m_path.isEmpty(); ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_path = file.fileName();
        } else if (!file.exists()) {
            m_error = file.errorString();
            return;
        }
    }
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("无法在“%1”中建立临时文件").arg(dir.path());
        return;
    }
    {
        // The path goes into g_inUse before the record, so a concurrent RemoveExportLeftovers in
        // this process keeps the entry.
        QMutexLocker hold(&g_mutex);
        g_inUse.insert(m_path);
    }
    const qint64 self = ::getpid();
    ChangeRecord([&](std::vector<Entry>& entries) {
        entries.push_back({self, m_path});
        return true;
    });
}

ExportTempFile::~ExportTempFile()
{
    if (m_path.isEmpty())
        return;
    // After Commit the file has become the target and must stay.
    if (!m_committed)
        QFile::remove(m_path);
    const QString path = m_path;
    {
        QMutexLocker hold(&g_mutex);
        g_inUse.remove(path);
    }
    ChangeRecord([&](std::vector<Entry>& entries) {
        const auto end = std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == path; });
        const bool changed = end != entries.end();
        entries.erase(end, entries.end());
        return changed;
    });
}

bool ExportTempFile::Commit()
{
    if (m_path.isEmpty())
        return false;
    // rename() replaces an existing file in one step: readers see the old file or the new one.
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_target).constData()) != 0) {
        // m_committed stays false, so the destructor deletes the file.
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_committed = true;
    return true;
}

}  // namespace workspace
