#pragma once

#include <QString>

namespace workspace {

// Exports write a hidden file beside the chosen one and rename it at the end. An export that is
// killed leaves that file behind; the exports under way are therefore noted in a record, so that
// the next start or export finds such leftovers and removes them, and only them.

// The record's path; the application sets it at start-up. Empty (the default): nothing is noted.
void SetExportTempRecord(const QString& path);

// Removes the files of exports that cannot finish any more: noted by a process that is gone,
// or by this one and no longer in use. The application calls it at start-up; every export does
// before it begins. Returns how many files were removed.
int RemoveExportLeftovers();

// A new, empty hidden file ".<name>.<8 hex digits>.part" beside `target` that nothing else uses,
// noted in the record while it lives. Destroyed without Commit(), it is removed.
class ExportTempFile {
public:
    explicit ExportTempFile(const QString& target);
    ~ExportTempFile();
    ExportTempFile(const ExportTempFile&) = delete;
    ExportTempFile& operator=(const ExportTempFile&) = delete;

    // False when no such file could be made (ErrorText() says why).
    bool Ok() const { return !m_path.isEmpty(); }
    QString Path() const { return m_path; }
    QString ErrorText() const { return m_error; }

    // Renames the file to the target in one step, replacing a file there: readers see the old
    // file or the new one. False with ErrorText() when it cannot (the file is then removed at
    // the end as if not committed).
    bool Commit();

private:
    QString m_target;
    QString m_path;
    QString m_error;
    bool m_committed = false;
};

}  // namespace workspace
