#include "notice/core/NoticeText.h"

#include "db/Session.h"
#include "db/SqlText.h"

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

QString NoticeTextToSave(const QString& edited, const QString& shown, const QString& stored)
{
    if (edited == shown)
        return stored;
    if (!stored.contains(QLatin1String("\r\n")))
        return edited;
    QString text = edited;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\n', QLatin1String("\r\n"));
    return text;
}

bool SaveNotice(db::Session& session, const QString& text, QString* error)
{
    if (session.Execute(db::Format(session, QStringLiteral("update note set note='%s'"), {db::SqlArg::Value(text)})))
        return true;
    if (error)
        *error = session.ErrorText();
    return false;
}

}  // namespace notice
