#pragma once

#include <QString>

namespace db {
class Session;
}

namespace notice {

// The notice text last read from the database in this run; empty until the first read. Users
// other than the county administrator are shown it instead of reading again. UI thread only.
QString& CachedNoticeText();

struct NoticeRead {
    bool ok = false;
    QString error;
    bool hasRow = false;  // false: `note` holds no row, the text stays empty
    QString text;         // the first field of the last row returned
};
NoticeRead ReadNotice(db::Session& session);

// Writes `text` into every row of `note`, escaped, as one transaction that runs again after a
// lost connection. True on success; the session's error text (or the reason the text cannot
// be sent, or UnknownSaveText) otherwise.
bool SaveNotice(db::Session& session, const QString& text, QString* error);

// The save's message when its COMMIT lost the connection and no rerun settled it.
QString UnknownSaveText(const QString& serverText);

}  // namespace notice
