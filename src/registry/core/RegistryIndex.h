#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

namespace db {
class Session;
}

namespace registry {

// What the registry says about one student.
struct RegistryMatch {
    bool documentFound = false;
    int sameNameCount = 0;
    // " 1.<township><village> 2.…" for every person of that name, in registry order.
    QString addresses;
};

// The registry held compactly (its texts in one buffer) and indexed by case-folded document
// number and by case-folded name, so that a student costs two lookups instead of a pass over
// the registry. Records are indexed as they are added, so that indexing keeps pace with a
// registry read from the server. Built on one thread, then only read (safe from several
// threads).
class RegistryIndex {
public:
    RegistryIndex() = default;
    RegistryIndex(const RegistryIndex&) = delete;
    RegistryIndex& operator=(const RegistryIndex&) = delete;

    // Appends one record; Finish is called once the last is in.
    void Add(QStringView town, QStringView village, QStringView name, QStringView document);
    void Finish();

    qsizetype Size() const { return qsizetype(m_records.size()); }
    bool IsEmpty() const { return m_records.empty(); }

    // What a run of matches has already built, by name: a common name stands hundreds of
    // times in a county's registry and many times among the students, and its addresses are
    // then built once and shared (the texts are implicitly shared). One per thread.
    class Memo {
        friend class RegistryIndex;
        QHash<int32_t, RegistryMatch> m_byFirst;
    };

    // Matches ignore letter case. An empty document number or name matches nothing: a
    // registry row left blank says nothing about a student whose cell is blank too.
    RegistryMatch Match(const QString& name, const QString& document, Memo* memo = nullptr) const;

private:
    // Record numbers by folded name (which 0) or document number (1), open addressing. Each
    // slot keeps part of the key's hash beside the record number, so that a probe reads a key's
    // text only when the hashes agree; the texts stay with the records and may move while
    // records are added.
    class KeyTable {
    public:
        explicit KeyTable(int which) : m_which(which) {}
        // The record already entered under record `i`'s key, or -1 after entering `i`.
        int32_t FindOrAdd(const RegistryIndex& owner, int32_t i);
        int32_t Find(const RegistryIndex& owner, QStringView key) const;
        void Clear();

    private:
        void Grow();

        int m_which;
        std::vector<uint64_t> m_slots;  // hash tag << 32 | (record + 1); 0 is an empty slot
        size_t m_used = 0;
    };

    static constexpr uint32_t kUnfolded = UINT32_MAX;
    struct Record {
        uint32_t start;       // town, village, name, document follow one another in m_text
        uint32_t lengths[4];
        // Where the case-folded name and document number start in m_folded, or kUnfolded when
        // folding leaves them as they are (Chinese names, numbers): they are then read in place.
        uint32_t folded[2];
    };
    QStringView Field(const Record& r, int field) const;
    // The folded name (0) or document number (1) of record `i`.
    QStringView Key(int32_t i, int which) const;

    QString m_text;
    QString m_folded;
    std::vector<Record> m_records;
    std::vector<int32_t> m_nextSameName;  // next record of the same name, -1 at the end
    std::vector<int32_t> m_lastSameName;  // while adding: the last record of the name begun here
    KeyTable m_names{0};                  // the first record of each name
    KeyTable m_documents{1};
};

// Appends `text` to `out` with every letter case-folded (what matching ignores).
void AppendFolded(QStringView text, QString& out);

struct RegistryLoad {
    bool ok = false;
    QString error;  // the server's text when the query failed
    std::shared_ptr<const RegistryIndex> index;
};

// Reads the whole registry in the order the server returns it and indexes it.
RegistryLoad LoadRegistry(db::Session& session);

}  // namespace registry
