/*
 * Applies the numbered SQL files of a folder to the database in name order, each file at most
 * once. SplitSqlScript cuts a script into statements, honouring DELIMITER lines, quotes and
 * comments, and keeps each statement's starting line for messages. ApplyMigrations reads the
 * record table, runs every file not yet named there statement by statement, and records a file
 * only after all its statements succeed. ReadAppliedMigrations only reads that record. Both open
 * their own session on a copy of the settings with charset utf8mb4.
 */
#include "db/Migrations.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "db/Session.h"

namespace db {

namespace {

// The record of what was applied; made by the first migration, 001-migration-record.sql.
constexpr auto kRecordTable = "tarnwell_migration";

bool IsBlank(const QString& text)
{
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

}  // namespace

QList<ScriptStatement> SplitSqlScript(const QString& script)
{
    QList<ScriptStatement> out;
    QString delimiter = QStringLiteral(";");
    QString current;
    int line = 1;
    int startLine = 1;
    const qsizetype n = script.size();
    qsizetype i = 0;
    bool lineStart = true;

    // Empty or blank text between delimiters, such as ";;", yields no statement.
    auto finish = [&] {
        const QString text = current.trimmed();
        if (!text.isEmpty())
            out << ScriptStatement{text, startLine};
        current.clear();
    };
    auto append = [&](QChar c) {
        // The line is taken from the first non-space character, so leading blank lines and
        // comments do not shift it.
        if (IsBlank(current) && !c.isSpace())
            startLine = line;
        current += c;
    };

    while (i < n) {
        const QChar c = script.at(i);
        // "DELIMITER x" is a command of the client, on a line of its own between statements.
        if (lineStart && IsBlank(current)) {
            qsizetype j = i;
            while (j < n && (script.at(j) == u' ' || script.at(j) == u'\t'))
                ++j;
            // The keyword must be followed by a space; the trimmed word after it becomes the
            // delimiter, and an empty word keeps the current one.
            if (script.mid(j, 10).compare(QStringLiteral("delimiter "), Qt::CaseInsensitive) == 0) {
                qsizetype end = script.indexOf(u'\n', j);
                if (end < 0)
                    end = n;
                const QString word = script.mid(j + 10, end - j - 10).trimmed();
                if (!word.isEmpty())
                    delimiter = word;
                current.clear();
                i = end;
                lineStart = false;
                continue;
            }
        }
        lineStart = false;
        if (c == u'\n') {
            append(c);
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') {
            // Through the closing quote; a doubled quote stays inside, so does an escaped one.
            append(c);
            ++i;
            while (i < n) {
                const QChar q = script.at(i);
                append(q);
                ++i;
                if (q == u'\n')
                    ++line;
                // A backslash carries the next character inside single or double quotes, but not
                // inside backticks, and the line count still follows a carried newline.
                if (q == u'\\' && c != u'`' && i < n) {
                    if (script.at(i) == u'\n')
                        ++line;
                    append(script.at(i));
                    ++i;
                    continue;
                }
                if (q == c)
                    break;
            }
            continue;
        }
        // "--" starts a comment only when followed by whitespace or the end of the script, so
        // "a--1" stays an expression; the newline itself is left for the next pass to count.
        if (c == u'#' || (c == u'-' && script.mid(i, 2) == QStringLiteral("--") &&
                          (i + 2 >= n || script.at(i + 2).isSpace()))) {
            while (i < n && script.at(i) != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && script.mid(i, 2) == QStringLiteral("/*")) {
            qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            const QString comment = script.mid(i, end - i);
            const bool executable = comment.startsWith(QStringLiteral("/*!")) ||
                                    comment.startsWith(QStringLiteral("/*M!"));
            for (const QChar k : comment) {
                if (executable)
                    append(k);
                if (k == u'\n')
                    ++line;
            }
            if (!executable)
                current += u' ';
            i = end;
            continue;
        }
        // This is checked after quotes and comments, so a delimiter inside either never ends a
        // statement.
        if (script.mid(i, delimiter.size()) == delimiter) {
            finish();
            i += delimiter.size();
            continue;
        }
        append(c);
        ++i;
    }
    finish();
    return out;
}

QString InstalledMigrationsDir()
{
    return QStringLiteral("/usr/share/tarnwell/migrations");
}

QStringList MigrationFiles(const QString& dir)
{
    // The name must be three digits, a dash, then letters, digits, '_', '.' or '-':
    // "002-add_index.sql" matches, while "2-x.sql" and "002 x.sql" do not.
    static const QRegularExpression name(QStringLiteral("^[0-9]{3}-[A-Za-z0-9_.-]+\\.sql$"));
    QStringList files;
    for (const QString& file : QDir(dir).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        if (name.match(file).hasMatch())
            files << file;
    return files;
}

AppliedMigrations ReadAppliedMigrations(const ConnectionSettings& settings)
{
    AppliedMigrations applied;
    ConnectionSettings s = settings;
    // Changes only a copy, so the process-wide charset stays as it was.
    s.charset = QStringLiteral("utf8mb4");
    Session session(s);
    if (!session.Open()) {
        applied.error = session.ErrorText();
        return applied;
    }
    Result rows = session.Query(QStringLiteral("SELECT `name` FROM `%1` ORDER BY `name`")
                                    .arg(QLatin1StringView(kRecordTable)));
    // A missing record table or a refused read leaves `readable` false, with the server's message
    // in `error`.
    if (!rows.IsValid()) {
        applied.error = session.ErrorText();
        return applied;
    }
    applied.readable = true;
    while (rows.Next())
        applied.names << rows.Value(0);
    return applied;
}

MigrationRun ApplyMigrations(const ConnectionSettings& settings, const QString& dir,
                             const std::function<void(const QString&)>& progress)
{
    MigrationRun run;
    const QStringList files = MigrationFiles(dir);
    if (files.isEmpty()) {
        run.error = QStringLiteral("%1 中没有迁移文件 (NNN-名称.sql)").arg(QDir::toNativeSeparators(dir));
        return run;
    }
    ConnectionSettings s = settings;
    s.charset = QStringLiteral("utf8mb4");
    Session session(s);
    if (!session.Open()) {
        run.error = session.ErrorText().isEmpty()
                        ? QStringLiteral("无法连接服务器 (没有密码?)")
                        : session.ErrorText();
        return run;
    }
    QStringList recorded;
    {
        Result rows = session.Query(QStringLiteral("SELECT `name` FROM `%1`").arg(QLatin1StringView(kRecordTable)));
        // A failure is not an error here: on a new database the record table does not exist until
        // the first migration makes it, so every file runs.
        while (rows.IsValid() && rows.Next())
            recorded << rows.Value(0);
    }
    for (const QString& file : files) {
        if (recorded.contains(file)) {
            run.skipped << file;
            continue;
        }
        if (progress)
            progress(file);
        QFile script(QDir(dir).filePath(file));
        if (!script.open(QIODevice::ReadOnly)) {
            run.failedFile = file;
            run.error = QStringLiteral("无法读取 %1: %2").arg(script.fileName(), script.errorString());
            return run;
        }
        // Statements run in order, and the first failure stops the whole run; that file stays
        // unrecorded, so it runs again from its start next time.
        for (const ScriptStatement& statement : SplitSqlScript(QString::fromUtf8(script.readAll()))) {
            // Rows a statement returns (a file's own notes) are read and dropped.
            if (!session.Execute(statement.text)) {
                run.failedFile = file;
                run.error = QStringLiteral("第 %1 行的语句失败: %2").arg(statement.line).arg(session.ErrorText());
                return run;
            }
        }
        // The update part makes recording a file twice refresh its time and account instead of
        // failing.
        const QString record = QStringLiteral(
            "INSERT INTO `%1` (`name`, `applied_at`, `applied_by`) VALUES ('%2', NOW(), CURRENT_USER()) "
            "ON DUPLICATE KEY UPDATE `applied_at` = NOW(), `applied_by` = CURRENT_USER()")
                                   .arg(QLatin1StringView(kRecordTable), file);
        if (!session.Execute(record)) {
            run.failedFile = file;
            run.error = QStringLiteral("无法记录迁移: %1").arg(session.ErrorText());
            return run;
        }
        run.applied << file;
    }
    run.ok = true;
    return run;
}

}  // namespace db
