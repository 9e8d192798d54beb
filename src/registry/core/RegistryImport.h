#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace db {
class Session;
}
namespace office {
class ExcelWorkbook;
}

namespace registry {

// Where the four registry fields stand in the workbook: column numbers from 1, counted from the
// first column of the first sheet's used range.
struct ImportColumns {
    int town = 0;
    int village = 0;
    int name = 0;
    int document = 0;
};

// The captions of the four column edits, in the order town, village, name, document.
const QStringList& ImportColumnCaptions();

struct ColumnParse {
    bool ok = false;
    QString error;
    ImportColumns columns;
};

// The column numbers as typed (town, village, name, document). An empty edit, or a number below
// 1 (text that is no number counts as 0), is refused with a message naming the field.
ColumnParse ParseImportColumns(const QStringList& typed);

// Why the columns cannot be read from a used range `usedColumns` wide; empty when they can.
QString CheckColumnsAgainstSheet(const ImportColumns& columns, int usedColumns);

// The first sheet row (counted in the used range) that holds data: a title and a header come first.
constexpr int kFirstDataRow = 3;

// What the import has reached, for the progress shown to the user.
struct ImportProgress {
    int row = 0;      // used-range row just read
    int lastRow = 0;  // last used-range row
    QString document;
    quint64 submitted = 0;  // rows the server has taken so far
};

// Points at which the replace calls its observer (tests cut connections or cancel there).
enum class ImportStep { StagingReady, StatementDone, AllInserted, Swapping };

enum class ImportOutcome {
    Imported,   // the registry now holds the workbook's rows
    Refused,    // nothing to import or a column outside the sheet; registry untouched
    Cancelled,  // stopped by the user; registry untouched
    Failed,     // the server or the workbook failed; registry untouched
    Unknown,    // the connection was lost during the swap and what the server did cannot be read back
};

struct ImportResult {
    ImportOutcome outcome = ImportOutcome::Failed;
    quint64 inserted = 0;
    QString error;  // the server's text, or the program's reason
};

struct ImportOptions {
    // Largest statement sent; 0 takes it from the server's max_allowed_packet.
    qsizetype maxStatementBytes = 0;
    // How long the swap waits for a table another session holds.
    int lockWaitSeconds = 30;
    // Asked before every row; true stops the import and keeps the old registry.
    std::function<bool()> cancelled;
    // Called for every row read (on the calling thread; the caller decides how often to show it).
    std::function<void(const ImportProgress&)> progress;
    // Called at each step with the import's session, idle at that moment.
    std::function<void(ImportStep, db::Session&)> observer;
};

// Replaces the registry by rows kFirstDataRow.. of the opened workbook's first sheet. The rows go
// into a copy of the registry table (same columns, keys and engine) in one transaction, in
// statements that fit the server's packet limit; one RENAME TABLE then puts the copy in place of
// the registry. Each run of the transaction fills a copy of its own, named after its connection,
// so a rerun starts from an empty copy and two imports at once each swap in only their own
// complete one. A cancel or any failure drops the copies, so the registry stays whole until the
// swap and is replaced whole by it. When an answer is lost with the connection, the copy's rows
// (after COMMIT) or the tables that exist (after the swap) say what the server did before
// anything is run again or reported. Runs on a worker; `session` is open.
ImportResult ImportRegistry(db::Session& session, office::ExcelWorkbook& workbook, const ImportColumns& columns,
                            const ImportOptions& options);

// Names of a run's copy being filled and of the registry it replaces, between the swap and the
// drop; `tag` is "<server id>_<connection id>" of the run, and an empty tag gives the prefix
// that every such name starts with.
QString RegistryStagingTable(const QString& tag);
QString RegistryRetiredTable(const QString& tag);

}  // namespace registry
