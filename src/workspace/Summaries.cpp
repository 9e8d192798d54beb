#include "workspace/Summaries.h"

#include <QPointer>
#include <vector>

#include "app/AppTitle.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "grid/CGridCtrl.h"
#include "platform/Prompter.h"
#include "platform/UiThread.h"

namespace workspace {

namespace {

void Say(const QString& text)
{
    platform::Prompts().ShowMessage(app::AppTitle(), text, platform::PromptIcon::None);
}

}  // namespace

bool RunSummary(const db::ConnectionSettings& settings, const SummaryRequest& request, CGridCtrl* grid,
                const std::function<void(int)>& setRows)
{
    if (request.table.isEmpty()) {
        Say(QStringLiteral("请选择表."));
        return false;
    }
    if (request.kind == SummaryKind::Town && request.town.isEmpty()) {
        Say(QStringLiteral("请选择乡镇."));
        return false;
    }
    db::Session session(settings);
    if (!session.Open())
        return false;
    using db::SqlArg;
    db::Result result = request.kind == SummaryKind::Town
        ? session.Query(db::Format(session,
                                   QStringLiteral("SELECT * FROM %s  where 学校 in (select account from school_account "
                                                  "where townsname='%s') and  乡镇='%s' order by 学校 asc;"),
                                   {SqlArg::Ident(request.table), SqlArg::Value(request.town), SqlArg::Value(request.town)}))
        : session.Query(db::Format(session,
                                   QStringLiteral("SELECT * FROM %s  where 学校 in (select account from school_account)  "
                                                  "order by 乡镇,学校 asc"),
                                   {SqlArg::Ident(request.table)}));
    if (!result.IsValid()) {
        Say(session.ErrorText());
        return false;
    }

    // The grid is changed only now that the rows are here, all of it on the UI thread.
    QPointer<CGridCtrl> target(grid);
    const bool readOnlyUnit = request.kind == SummaryKind::Town;
    platform::RunOnUiThread([&] {
        if (!target)
            return;
        const int fields = result.FieldCount();
        const int n = static_cast<int>(result.RowCount());
        target->SetAllowDraw(false);
        target->RemoveNonFixedRows();
        setRows(n + 1);
        const int cols = target->Columns();
        // Township and school repeat row after row: equal bytes share one decoded text.
        std::vector<QByteArray> lastRaw(static_cast<size_t>(std::max(fields, 1)));
        std::vector<QString> lastText(lastRaw.size());
        for (int k = 1; result.Next(); ++k) {
            target->SetCellText(k, 0, QString::number(k));
            for (int j = 1; j < fields && j < cols; ++j) {
                const QByteArrayView raw = result.RawValue(j);
                const size_t at = static_cast<size_t>(j);
                if (raw != QByteArrayView(lastRaw[at])) {
                    lastRaw[at] = raw.toByteArray();
                    lastText[at] = result.Value(j);
                }
                target->SetCellText(k, j, lastText[at]);
            }
            if (readOnlyUnit) {
                for (int c = 1; c <= 2 && c < cols; ++c)
                    target->SetCellState(k, c, target->CellState(k, c) | CELL_READONLY);
            }
        }
        target->SetAllowDraw(true);
        target->viewport()->update();
    });
    return true;
}

}  // namespace workspace
