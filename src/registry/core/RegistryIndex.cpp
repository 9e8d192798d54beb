/*
 * Reads the registry from the server and indexes it in memory: LoadRegistry streams the four
 * fields of each row, decodes them with the session's charset (a quick GBK path first), and hands
 * them to Add. Add packs the texts into one buffer, keeps a case-folded copy of the name or
 * document number only when folding changes it, and enters both keys in open-addressed tables
 * whose slots hold record numbers, not texts. Records sharing a name are chained through
 * m_nextSameName, with m_lastSameName holding each chain's tail while adding, so Finish, which
 * frees that tail vector, must come after the last Add. Match folds its query the same way, looks
 * the keys up, and walks the name chain to build the numbered address list, optionally caching it
 * in a Memo.
 */
#include "registry/core/RegistryIndex.h"

#include "db/Schema.h"
#include "db/Session.h"
#include "db/SqlText.h"
#include "platform/GbkText.h"

#include <QStringDecoder>

#include <algorithm>

namespace registry {

namespace {

// Room for `more` characters, to spare: this Qt grows a text only by what each append needs,
// which makes a long run of appends quadratic.
void Reserve(QString& out, qsizetype more)
{
    // Growing to at least double the capacity makes a long run of appends cost amortised linear
    // time.
    const qsizetype need = out.size() + more;
    if (out.capacity() < need)
        out.reserve(std::max<qsizetype>(need, out.capacity() * 2));
}

void Append(QString& out, QStringView text)
{
    Reserve(out, text.size());
    out.append(text);
}

}  // namespace

void AppendFolded(QStringView text, QString& out)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            // The ASCII path lowers only A to Z, so the folded text has exactly one unit for each
            // unit read.
            out += QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            // A surrogate pair is folded as one code point and written back as two units.
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            out += QChar(QChar::highSurrogate(folded));
            out += QChar(QChar::lowSurrogate(folded));
            ++i;
        } else {
            out += QChar(QChar::toCaseFolded(char32_t(c)));
        }
    }
}

namespace {

// Whether AppendFolded would give `text` back unchanged (Chinese names, plain numbers).
bool FoldsToItself(QStringView text)
{
    // Walks the same three branches as AppendFolded, so a field is marked kUnfolded only when
    // reading it in place gives the very key AppendFolded would have built.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z')
                return false;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t ucs4 = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            if (QChar::toCaseFolded(ucs4) != ucs4)
                return false;
            ++i;
        } else if (QChar::toCaseFolded(char32_t(c)) != char32_t(c)) {
            return false;
        }
    }
    return true;
}

// The part of a key's hash kept in its slot; its low bits also choose the slot.
uint32_t TagOf(QStringView key)
{
    // The 64-bit product spreads the hash, and its top 32 bits are kept, so slot choice by low
    // bits still depends on all bits of the hash.
    return uint32_t((uint64_t(qHash(key, 0)) * 0x9E3779B97F4A7C15ULL) >> 32);
}

// A power of two, so `size - 1` is a mask; Grow doubles it, keeping that true.
constexpr size_t kFirstSlots = 1024;

int DecimalDigits(int n)
{
    // 0 gives 1 digit, 123 gives 3.
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// Writes `n` (not negative) in decimal at `to`; returns the end.
QChar* WriteDecimal(int n, QChar* to)
{
    QChar* end = to + DecimalDigits(n);
    // Writes from the last digit back: 12 puts '2' then '1'; 0 still writes one '0', since the
    // loop runs before testing n.
    for (QChar* at = end; at != to; n /= 10)
        *--at = QChar(u'0' + n % 10);
    return end;
}

}  // namespace

int32_t RegistryIndex::KeyTable::FindOrAdd(const RegistryIndex& owner, int32_t i)
{
    // Keeps at most half the slots used, so a probe always meets an empty slot and the loops below
    // end; with 512 of 1024 used, the 513th entry grows the table first. An empty table grows to
    // kFirstSlots on the first add.
    if ((m_used + 1) * 2 > m_slots.size())
        Grow();
    const QStringView key = owner.Key(i, m_which);
    const uint32_t tag = TagOf(key);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = tag & mask;; at = (at + 1) & mask) {
        const uint64_t slot = m_slots[at];
        if (slot == 0) {
            // The record is stored as i + 1 so that record 0 is not mistaken for an empty slot.
            m_slots[at] = uint64_t(tag) << 32 | uint32_t(i + 1);
            ++m_used;
            return -1;
        }
        if (uint32_t(slot >> 32) == tag) {
            const int32_t other = int32_t(uint32_t(slot)) - 1;
            // The key text is read from the record each time, so slots hold no pointers into
            // m_text or m_folded and those buffers may reallocate while records are added.
            if (owner.Key(other, m_which) == key)
                return other;
        }
    }
}

int32_t RegistryIndex::KeyTable::Find(const RegistryIndex& owner, QStringView key) const
{
    // Before any add there are no slots and the mask would be meaningless.
    if (m_slots.empty())
        return -1;
    const uint32_t tag = TagOf(key);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = tag & mask;; at = (at + 1) & mask) {
        const uint64_t slot = m_slots[at];
        if (slot == 0)
            return -1;
        if (uint32_t(slot >> 32) == tag) {
            const int32_t other = int32_t(uint32_t(slot)) - 1;
            if (owner.Key(other, m_which) == key)
                return other;
        }
    }
}

void RegistryIndex::KeyTable::Clear()
{
    m_slots.clear();
    m_used = 0;
}

void RegistryIndex::KeyTable::Grow()
{
    std::vector<uint64_t> old;
    old.swap(m_slots);
    // Slots are moved whole; each is re-placed by its kept tag under the wider mask, so no key
    // text is read again.
    m_slots.assign(std::max(kFirstSlots, old.size() * 2), 0);
    const size_t mask = m_slots.size() - 1;
    for (const uint64_t slot : old) {
        if (slot == 0)
            continue;
        size_t at = uint32_t(slot >> 32) & mask;
        while (m_slots[at] != 0)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

QStringView RegistryIndex::Field(const Record& r, int field) const
{
    uint32_t at = r.start;
    // Sums the lengths of the fields before `field`: the document starts at start + town + village
    // + name.
    for (int f = 0; f < field; ++f)
        at += r.lengths[f];
    return QStringView(m_text).mid(at, r.lengths[field]);
}

QStringView RegistryIndex::Key(int32_t i, int which) const
{
    const Record& r = m_records[size_t(i)];
    // Fields 2 and 3 are the name and document number, matching `which` 0 and 1.
    if (r.folded[which] == kUnfolded)
        return Field(r, 2 + which);
    // Folding keeps a text's length.
    return QStringView(m_folded).mid(r.folded[which], r.lengths[2 + which]);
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
    for (int k = 0; k < 2; ++k) {
        const QStringView field = fields[2 + k];
        if (FoldsToItself(field)) {
            r.folded[k] = kUnfolded;
            continue;
        }
        r.folded[k] = uint32_t(m_folded.size());
        Reserve(m_folded, field.size());
        AppendFolded(field, m_folded);
    }
    const int32_t i = int32_t(m_records.size());
    m_records.push_back(r);
    m_nextSameName.push_back(-1);
    m_lastSameName.push_back(-1);
    // A blank document number is never entered, and of repeated numbers only the first record is
    // kept, which is all that documentFound needs.
    if (r.lengths[3] > 0)
        m_documents.FindOrAdd(*this, i);
    if (r.lengths[2] == 0)
        return;
    const int32_t first = m_names.FindOrAdd(*this, i);
    // A new name starts a chain of one. Otherwise the record is linked after the chain's tail: for
    // records 2, 5 and 9 of one name, next[2] = 5, next[5] = 9 and last[2] = 9.
    if (first < 0) {
        m_lastSameName[size_t(i)] = i;
    } else {
        m_nextSameName[size_t(m_lastSameName[size_t(first)])] = i;
        m_lastSameName[size_t(first)] = i;
    }
}

void RegistryIndex::Finish()
{
    // Swapping with an empty vector releases its memory, which clear would keep.
    std::vector<int32_t>().swap(m_lastSameName);
}

RegistryMatch RegistryIndex::Match(const QString& name, const QString& document, Memo* memo) const
{
    RegistryMatch match;
    QString key;
    if (!document.isEmpty()) {
        // The query is folded exactly like the stored keys, which is what makes the match ignore
        // case.
        AppendFolded(document, key);
        match.documentFound = m_documents.Find(*this, key) >= 0;
    }
    if (name.isEmpty())
        return match;
    key.clear();
    AppendFolded(name, key);
    const int32_t first = m_names.Find(*this, key);
    if (first < 0)
        return match;
    if (memo) {
        if (const auto known = memo->m_byFirst.constFind(first); known != memo->m_byFirst.cend()) {
            // documentFound is not taken from the memo (it was stored as false), so this query's
            // own result stays.
            match.sameNameCount = known->sameNameCount;
            match.addresses = known->addresses;
            return match;
        }
    }
    // Measured first and filled once: a name may stand hundreds of times in a county.
    qsizetype length = 0;
    int count = 0;
    for (int32_t i = first; i >= 0; i = m_nextSameName[size_t(i)]) {
        ++count;
        const Record& r = m_records[size_t(i)];
        // Each entry is a space, its number, a dot, then township and village: the 2nd entry with
        // a 3-character township and a 4-character village takes 2 + 1 + 3 + 4 = 10.
        length += 2 + DecimalDigits(count) + r.lengths[0] + r.lengths[1];
    }
    QString& out = match.addresses;
    // Sized once from the measure above, then filled through a raw pointer with no further growth.
    out.resize(length);
    QChar* to = out.data();
    for (int32_t i = first; i >= 0; i = m_nextSameName[size_t(i)]) {
        const Record& r = m_records[size_t(i)];
        ++match.sameNameCount;
        *to++ = u' ';
        to = WriteDecimal(match.sameNameCount, to);
        *to++ = u'.';
        // Township and village stand side by side in the text.
        const QStringView place = QStringView(m_text).mid(r.start, r.lengths[0] + r.lengths[1]);
        to = std::copy(place.begin(), place.end(), to);
    }
    if (memo)
        memo->m_byFirst.insert(first, RegistryMatch{false, match.sameNameCount, match.addresses});
    return match;
}

namespace {

// Decodes `bytes` into `out`, reusing its storage: a registry has millions of values. `gbk`:
// the decoder's charset is GBK, which the quick table reads.
void DecodeInto(QStringDecoder& decoder, bool gbk, QByteArrayView bytes, QString& out)
{
    const qsizetype n = bytes.size();
    // No charset a session uses gives a value more characters than it has bytes.
    out.resize(n);
    if (gbk) {
        // A null return means the quick table could not decode the value; the general path below
        // then decodes it whole.
        if (const char16_t* end = platform::DecodeGbkQuick(bytes, reinterpret_cast<char16_t*>(out.data()))) {
            out.truncate(end - reinterpret_cast<const char16_t*>(out.constData()));
            return;
        }
    }
    QChar* to = out.data();
    const char* from = bytes.data();
    qsizetype i = 0;
    // Plain ASCII (document numbers) reads the same in every such charset.
    while (i < n && uchar(from[i]) < 0x80) {
        to[i] = QLatin1Char(from[i]);
        ++i;
    }
    if (i < n)
        to = decoder.appendToBuffer(to + i, bytes.sliced(i));
    else
        to += n;
    out.truncate(to - out.constData());
}

}  // namespace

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
    const QString codec = platform::CodecNameFor(session.Charset());
    QStringDecoder decoder(codec.toUtf8().constData(), QStringConverter::Flag::Stateless);
    const bool gbk = codec == QLatin1String("GBK");
    // Reused for every row; Add copies the texts into its own buffers, so overwriting them on the
    // next row is harmless.
    QString fields[4];
    while (rows.Next()) {
        for (int f = 0; f < 4; ++f)
            DecodeInto(decoder, gbk, rows.RawValue(f), fields[f]);
        index->Add(fields[0], fields[1], fields[2], fields[3]);
    }
    // Next stops both at the end and on a broken stream; only StreamFailed tells them apart, and a
    // failed load returns no index.
    if (session.StreamFailed()) {
        load.error = session.ErrorText();
        return load;
    }
    index->Finish();
    load.ok = true;
    // Handed out as a pointer to const, so after Finish the index is only read.
    load.index = std::move(index);
    return load;
}

}  // namespace registry
