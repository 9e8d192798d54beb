#include "admin/core/AccountPasswords.h"

#include <QRandomGenerator>
#include <QSet>

#include "admin/core/Pinyin.h"

namespace admin {

namespace {

// Far more than needed: even the township's space of a million passwords leaves a candidate
// free with near certainty long before.
constexpr int kMaxDraws = 10000;

}  // namespace

NumberSource SystemNumbers()
{
    return [] { return QRandomGenerator::system()->generate(); };
}

QString TownForPasswords(const QString& town)
{
    QString t = town;
    return t.replace(QStringLiteral("洣"), QStringLiteral("米"));
}

QString MakePassword(bool schools, const QString& townInitials, const NumberSource& numbers)
{
    QString out = schools ? townInitials : QString();
    for (int i = 0; i < (schools ? 3 : 4); ++i)
        out += QString::number(numbers() % 100);
    return out;
}

QStringList FillMissingPasswords(bool schools, const QString& town, const QStringList& names,
                                 const QStringList& passwords, const NumberSource& numbers)
{
    const QString initials = schools ? LowerPinyinInitials(TownForPasswords(town)) : QString();
    QStringList out = passwords;
    QSet<QString> taken;
    for (const QString& p : passwords)
        if (!p.isEmpty())
            taken.insert(p.toCaseFolded());
    for (qsizetype i = 0; i < out.size() && i < names.size(); ++i) {
        if (names.at(i).isEmpty() || !out.at(i).isEmpty())
            continue;
        for (int draw = 0; draw < kMaxDraws; ++draw) {
            const QString candidate = MakePassword(schools, initials, numbers);
            if (taken.contains(candidate.toCaseFolded()))
                continue;
            taken.insert(candidate.toCaseFolded());
            out[i] = candidate;
            break;
        }
    }
    return out;
}

}  // namespace admin
