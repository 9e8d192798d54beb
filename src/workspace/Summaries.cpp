#include "workspace/Summaries.h"

#include <QPointer>
#include <vector>

#include "db/Session.h"
#include "db/SqlText.h"
#include "grid/CGridCellBase.h"
#include "grid/CGridCtrl.h"
#include "platform/Prompter.h"
#include "platform/UiThread.h"

namespace workspace {

namespace {

using platform::Say;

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
    const db::SqlText statement = request.kind == SummaryKind::Town
        ? db::Format(session,
                     QStringLiteral("SELECT * FROM %s  where 学校 in (select account from school_account "
                                    "where townsname='%s') and  乡镇='%s' order by 学校 asc;"),
                     {SqlArg::Ident(request.table), SqlArg::Value(request.town), SqlArg::Value(request.town)})
        : db::Format(session,
                     QStringLiteral("SELECT * FROM %s  where 学校 in (select account from school_account)  "
                                    "order by 乡镇,学校 asc"),
                     {SqlArg::Ident(request.table)});
    db::Result result = session.QueryStreamed(statement);
    if (!result.IsValid()) {
        Say(session.ErrorText());
        return false;
    }

    // The statement has succeeded: the grid may change now, all of it on the UI thread. Rows are
    // decoded here as they arrive while the UI thread clears the grid and grows it in step, so
    // that neither side waits for the other; the texts go in at the end.
    QPointer<CGridCtrl> target(grid);
    auto onUi = [](std::function<void()> fn) {
        if (platform::IsUiThread())
            fn();
        else
            platform::PostToUiThread(std::move(fn));
    };
    onUi([target] {
        if (!target)
            return;
        target->SetAllowDraw(false);
        target->RemoveNonFixedRows();
    });
    constexpr int kGrowStep = 8192;
    const int fields = result.FieldCount();
    const int width = std::max(fields - 1, 0);
    std::vector<QString> texts;
    // Township and school repeat row after row: equal bytes share one decoded text.
    std::vector<QByteArray> lastRaw(static_cast<size_t>(std::max(fields, 1)));
    std::vector<QString> lastText(lastRaw.size());
    int n = 0;
    while (result.Next()) {
        for (int j = 1; j < fields; ++j) {
            const QByteArrayView raw = result.RawValue(j);
            const size_t at = static_cast<size_t>(j);
            if (raw != QByteArrayView(lastRaw[at])) {
                lastRaw[at] = raw.toByteArray();
                lastText[at] = result.Value(j);
            }
            texts.push_back(lastText[at]);
        }
        if (++n % kGrowStep == 0)
            onUi([target, n] {
                if (target)
                    target->SetRows(n + 1);
            });
    }
    const bool broken = session.StreamFailed();

    const bool readOnlyUnit = request.kind == SummaryKind::Town;
    platform::RunOnUiThread([&] {
        if (!target)
            return;
        setRows(n + 1);
        const int cols = target->Columns();
        const int rows = std::min(n, target->Rows() - 1);
        // Fresh cells, no selection: texts go straight in, each cell marked as changed.
        target->MarkModified(-1, -1);
        for (int k = 1; k <= rows; ++k) {
            const QString* row = texts.data() + static_cast<size_t>(k - 1) * static_cast<size_t>(width);
            auto put = [&](int col, const QString& text, uint32_t extra) {
                if (CGridCellBase* cell = target->CellAt(k, col)) {
                    cell->SetText(text);
                    cell->SetState(cell->GetState() | grid::CELL_MODIFIED | extra);
                }
            };
            put(0, QString::number(k), 0);
            for (int j = 1; j < fields && j < cols; ++j)
                put(j, row[j - 1], readOnlyUnit && j <= 2 ? grid::CELL_READONLY : 0);
        }
        target->SetAllowDraw(true);
        target->viewport()->update();
    });
    if (broken) {
        // The connection broke off mid-way: the rows that came are shown, and the reason.
        Say(session.ErrorText());
        return false;
    }
    return true;
}

}  // namespace workspace
