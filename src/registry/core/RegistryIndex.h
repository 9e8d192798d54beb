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
// the registry. Built on one thread, then only read (safe from several threads).
class RegistryIndex {
public:
    RegistryIndex() = default;
    RegistryIndex(const RegistryIndex&) = delete;
    RegistryIndex& operator=(const RegistryIndex&) = delete;

    // Appends one record; Finish makes the index once the last is in.
    void Add(QStringView town, QStringView village, QStringView name, QStringView document);
    void Finish();

    qsizetype Size() const { return qsizetype(m_records.size()); }
    bool IsEmpty() const { return m_records.empty(); }

    // Matches ignore letter case. An empty document number or name matches nothing: a
    // registry row left blank says nothing about a student whose cell is blank too.
    RegistryMatch Match(const QString& name, const QString& document) const;

private:
    struct Record {
        uint32_t start;     // town, village, name, document follow one another in m_text
        uint32_t lengths[4];
    };
    QStringView Field(const Record& r, int field) const;

    QString m_text;
    QString m_folded;  // the folded names and document numbers the hashes point into
    std::vector<Record> m_records;
    std::vector<int32_t> m_nextSameName;  // next record of the same name, -1 at the end
    QHash<QStringView, int32_t> m_firstByName;
    QHash<QStringView, bool> m_documents;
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
