#pragma once

#include <QDate>
#include <QString>

#include "history/core/HistoryRead.h"

namespace db {
class Session;
}

namespace history {

struct RestoreResult {
    bool ok = false;
    QString message;  // what to tell the user
    quint64 rows = 0;
};

// Makes `version` the school's rows of `table` as a change of its own (recorded like a report,
// so that it can itself be undone): in one transaction the school's rows are kept, removed and
// replaced by the version's, column by column by name (a column the table no longer has is left
// out; 乡镇 and 学校 are the school's).
RestoreResult RestoreVersion(db::Session& session, const QString& table, const QString& town, const QString& school,
                             const Version& version);

// Removes the history recorded before `before` (a day; changes of that day stay). The number of
// changes removed, or -1 on failure with the reason in `error`.
qint64 PruneHistory(db::Session& session, const QDate& before, QString* error);

}  // namespace history
