/*
 * Builds unit passwords. MakePassword draws ten characters from a 31-character alphabet through a
 * NumberSource and splits them 5-5 with a dash; for schools it puts the township's lowercase
 * pinyin initials and a dash in front. FillMissingPasswords gives such a password to each named
 * row that lacks one. It redraws while a candidate matches, ignoring case, a password already in
 * the list or one drawn earlier.
 */
#include "admin/core/AccountPasswords.h"

#include <QRandomGenerator>
#include <QSet>

#include "admin/core/Pinyin.h"

namespace admin {

namespace {

// Far more than needed: a repeat among 2^49 passwords is next to impossible.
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

QString PasswordAlphabet()
{
    return QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
}

QString MakePassword(bool schools, const QString& townInitials, const NumberSource& numbers)
{
    static const QString alphabet = PasswordAlphabet();
    const quint32 size = static_cast<quint32>(alphabet.size());
    // 0xFFFFFFFF % 31 is 3, so limit is 4294967292 = 31 × 138547332. Below it each character gets
    // the same share of values; the four values above it are redrawn, at most 64 times, so the
    // loop ends whatever the source returns.
    const quint32 limit = 0xFFFFFFFFu - 0xFFFFFFFFu % size;  // values below are unbiased
    QString out = schools && !townInitials.isEmpty() ? townInitials + u'-' : QString();
    for (int i = 0; i < 10; ++i) {
        if (i == 5)
            out += u'-';
        quint32 n = numbers();
        for (int redraw = 0; n >= limit && redraw < 64; ++redraw)
            n = numbers();
        out += alphabet.at(static_cast<qsizetype>(n % size));
    }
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
    // A row gets a password only when it has a name and no password yet. If all kMaxDraws
    // candidates clash, the entry stays empty.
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
