#include "notice/core/NoticeText.h"

#include "db/Session.h"
#include "db/SqlText.h"
#include "db/Transaction.h"

namespace notice {

QString& CachedNoticeText()
{
    static QString text;
    return text;
}

NoticeRead ReadNotice(db::Session& session)
{
    NoticeRead read;
    db::Result result = session.Query(QStringLiteral("select * from note"));
    if (!result.IsValid()) {
        read.error = session.ErrorText();
        return read;
    }
    while (result.Next()) {
        read.hasRow = true;
        read.text = result.Value(0);
    }
    read.ok = true;
    return read;
}

bool SaveNotice(db::Session& session, const QString& text, QString* error)
{
    const db::SqlText update =
        db::Format(session, QStringLiteral("update note set note='%s'"), {db::SqlArg::Value(text)});
    if (!update.Ok()) {
        if (error)
            *error = update.Error();
        return false;
    }
    // One statement, yet a unit of work: a connection lost on its answer then leaves it rolled
    // back or committed, never half known, and it runs again (the same text twice is harmless).
    const db::TransactionOutcome outcome =
        db::RunTransaction(session, [&](db::Session& s) { return s.Execute(update); });
    if (outcome == db::TransactionOutcome::Committed)
        return true;
    if (error)
        *error = outcome == db::TransactionOutcome::OutcomeUnknown ? UnknownSaveText(session.ErrorText())
                                                                   : session.ErrorText();
    return false;
}

QString UnknownSaveText(const QString& serverText)
{
    return QStringLiteral("保存时数据库连接中断(%1),无法确认通知是否已保存,请重新打开通知核对.")
        .arg(serverText);
}

}  // namespace notice
