#include "registry/core/RegistryIndex.h"

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"

#include <algorithm>

namespace registry {

namespace {

// Appends with room to spare: this Qt grows a text only by what each append needs, which makes
// a long run of appends quadratic.
void Append(QString& out, QStringView text)
{
    const qsizetype need = out.size() + text.size();
    if (out.capacity() < need)
        out.reserve(std::max<qsizetype>(need, out.capacity() * 2));
    out.append(text);
}

}  // namespace

void AppendFolded(QStringView text, QString& out)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out += QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            out += QChar(QChar::highSurrogate(folded));
            out += QChar(QChar::lowSurrogate(folded));
            ++i;
        } else {
            out += QChar(QChar::toCaseFolded(char32_t(c)));
        }
    }
}

QStringView RegistryIndex::Field(const Record& r, int field) const
{
    uint32_t at = r.start;
    for (int f = 0; f < field; ++f)
        at += r.lengths[f];
    return QStringView(m_text).mid(at, r.lengths[field]);
}

void RegistryIndex::Add(QStringView town, QStringView village, QStringView name, QStringView document)
{
    Record r;
    r.start = uint32_t(m_text.size());
    const QStringView fields[4] = {town, village, name, document};
    for (int f = 0; f < 4; ++f) {
        r.lengths[f] = uint32_t(fields[f].size());
        Append(m_text, fields[f]);
    }
    m_records.push_back(r);
}

void RegistryIndex::Finish()
{
    const qsizetype n = Size();
    m_folded.clear();
    m_folded.reserve(m_text.size());
    // Folded name then folded document number of each record, back to back.
    std::vector<uint32_t> foldedAt(size_t(n) * 2 + 1);
    for (qsizetype i = 0; i < n; ++i) {
        foldedAt[size_t(i) * 2] = uint32_t(m_folded.size());
        AppendFolded(Field(m_records[size_t(i)], 2), m_folded);
        foldedAt[size_t(i) * 2 + 1] = uint32_t(m_folded.size());
        AppendFolded(Field(m_records[size_t(i)], 3), m_folded);
    }
    foldedAt[size_t(n) * 2] = uint32_t(m_folded.size());

    m_nextSameName.assign(size_t(n), -1);
    m_firstByName.clear();
    m_documents.clear();
    m_firstByName.reserve(n);
    m_documents.reserve(n);
    std::vector<int32_t> lastByFirst(size_t(n), -1);  // tail of each name's chain, by its head
    const QStringView folded(m_folded);
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView name = folded.mid(foldedAt[size_t(i) * 2], foldedAt[size_t(i) * 2 + 1] - foldedAt[size_t(i) * 2]);
        const QStringView document =
            folded.mid(foldedAt[size_t(i) * 2 + 1], foldedAt[size_t(i) * 2 + 2] - foldedAt[size_t(i) * 2 + 1]);
        if (!document.isEmpty())
            m_documents.insert(document, true);
        if (name.isEmpty())
            continue;
        auto it = m_firstByName.find(name);
        if (it == m_firstByName.end()) {
            m_firstByName.insert(name, int32_t(i));
            lastByFirst[size_t(i)] = int32_t(i);
        } else {
            const int32_t head = it.value();
            m_nextSameName[size_t(lastByFirst[size_t(head)])] = int32_t(i);
            lastByFirst[size_t(head)] = int32_t(i);
        }
    }
}

RegistryMatch RegistryIndex::Match(const QString& name, const QString& document) const
{
    RegistryMatch match;
    QString key;
    if (!document.isEmpty()) {
        AppendFolded(document, key);
        match.documentFound = m_documents.contains(key);
    }
    if (name.isEmpty())
        return match;
    key.clear();
    AppendFolded(name, key);
    const auto it = m_firstByName.constFind(key);
    if (it == m_firstByName.cend())
        return match;
    // Measured first and filled once: a name may stand hundreds of times in a county.
    qsizetype length = 0;
    int count = 0;
    for (int32_t i = it.value(); i >= 0; i = m_nextSameName[size_t(i)]) {
        ++count;
        const Record& r = m_records[size_t(i)];
        length += 2 + QString::number(count).size() + r.lengths[0] + r.lengths[1];
    }
    QString& out = match.addresses;
    out.reserve(length);
    for (int32_t i = it.value(); i >= 0; i = m_nextSameName[size_t(i)]) {
        const Record& r = m_records[size_t(i)];
        ++match.sameNameCount;
        out.append(u' ');
        out.append(QString::number(match.sameNameCount));
        out.append(u'.');
        out.append(Field(r, 0));
        out.append(Field(r, 1));
    }
    return match;
}

RegistryLoad LoadRegistry(db::Session& session)
{
    RegistryLoad load;
    auto index = std::make_shared<RegistryIndex>();
    db::Result rows = session.QueryStreamed(
        db::Format(session, QStringLiteral("SELECT 乡镇,行政村,姓名,证件号码 FROM %s"), {db::SqlArg::Ident(db::kRegistryTable)}));
    if (!rows.IsValid()) {
        load.error = session.ErrorText();
        return load;
    }
    while (rows.Next())
        index->Add(rows.Value(0), rows.Value(1), rows.Value(2), rows.Value(3));
    if (session.StreamFailed()) {
        load.error = session.ErrorText();
        return load;
    }
    index->Finish();
    load.ok = true;
    load.index = std::move(index);
    return load;
}

}  // namespace registry
