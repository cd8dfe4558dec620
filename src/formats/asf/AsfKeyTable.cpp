#include "formats/asf/AsfKeyTable.h"

#include "model/FieldCatalogue.h"

#include <QList>
#include <array>

namespace {

// Record keys and the ASF attributes that hold them.
//
// The five Content Description strings are TITLE (Title), ARTIST (Author), COPYRIGHT
// (Copyright), COMMENT (Description) and RATING (Rating); further values of these keys are
// Extended Content Description attributes of the same names, as mutagen writes them.
// The WM/ attributes are the names Windows Media Player writes, read under these keys by
// mutagen and TagLib as well; where TagLib gives another key the vocabulary wins
// (WM/Publisher is PUBLISHER, TagLib: LABEL; WM/ModifiedBy is REMIXEDBY, TagLib: REMIXER;
// WM/Year is YEAR, TagLib: DATE). WM/SharedUserRating (a 0-99 rating of the user) is not the
// Content Description's RATING and keeps its own name, like every attribute outside the table;
// a key outside the table becomes an attribute of that name.
//
// Numbers and totals: WM/TrackNumber is TRACK and WM/PartOfSet is DISC; a total is read from
// "n/m" in either (TagLib writes tracks so, Windows Media Player discs) and from TotalTracks or
// TotalDiscs attributes (Picard's names). A total is written where it was, else as "n/m" into
// a text number attribute, else into TotalTracks/TotalDiscs. WM/Track, the older zero-based
// track, reads as TRACK only when WM/TrackNumber is absent; a TRACK write keeps it in step.
// WM/IsCompilation is a boolean attribute and shows "1" or "0"; WM/Picture attributes are the
// pictures.
//
// The names are the catalogue's (FieldCatalogue); the five Content Description strings come
// first, in their order, then the attributes in catalogue order.
constexpr const char* kDescriptionNames[] = {"Title", "Author", "Copyright", "Description", "Rating"};

// Value types of new attributes other than text.
constexpr std::array<TAsfKey, 2> kTypedKeys{{
    {nullptr, "WM/IsCompilation", 2},
    {nullptr, "WM/EncodingTime", 4},
}};

bool same(const QString& a, const char* b);

const QList<TAsfKey>& table() {
    static const QList<TAsfKey> keys = [] {
        QList<TAsfKey> list;
        const auto typeOf = [](const char* name) -> quint16 {
            for (const TAsfKey& k : kTypedKeys)
                if (same(QLatin1String(name), k.Name)) return k.Type;
            return 0;
        };
        for (const char* name : kDescriptionNames)
            for (const TFieldRow& row : FieldCatalogue::Rows())
                if (row.Native.Asf && same(QLatin1String(row.Native.Asf), name))
                    list.append(TAsfKey{row.Key, row.Native.Asf, 0});
        for (const TFieldRow& row : FieldCatalogue::Rows()) {
            if (!row.Native.Asf) continue;
            bool description = false;
            for (const char* name : kDescriptionNames)
                description = description || same(QLatin1String(row.Native.Asf), name);
            if (!description) list.append(TAsfKey{row.Key, row.Native.Asf, typeOf(row.Native.Asf)});
        }
        return list;
    }();
    return keys;
}

// Value types of attributes outside the table, for new ones.
constexpr std::array<TAsfKey, 4> kTypes{{
    {nullptr, "WM/SharedUserRating", 3},
    {nullptr, "WM/Track", 3},
    {nullptr, "IsVBR", 2},
    {nullptr, "WM/Picture", 1},
}};

bool same(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

const TAsfKey* TAsfKeyTable::ForKey(const QString& key) {
    for (const TAsfKey& k : table())
        if (same(key, k.Key)) return &k;
    return nullptr;
}

const TAsfKey* TAsfKeyTable::ForName(const QString& name) {
    for (const TAsfKey& k : table())
        if (same(name, k.Name)) return &k;
    return nullptr;
}

int TAsfKeyTable::DescriptionIndex(const QString& key) {
    for (int i = 0; i < 5; ++i)
        if (same(key, table()[i].Key)) return i;
    return -1;
}

int TAsfKeyTable::DescriptionIndexOfName(const QString& name) {
    for (int i = 0; i < 5; ++i)
        if (same(name, table()[i].Name)) return i;
    return -1;
}

QString TAsfKeyTable::DescriptionKey(int index) {
    return index >= 0 && index < 5 ? QLatin1String(table()[index].Key) : QString();
}

QString TAsfKeyTable::DescriptionName(int index) {
    return index >= 0 && index < 5 ? QLatin1String(table()[index].Name) : QString();
}

quint16 TAsfKeyTable::TypeOfName(const QString& name) {
    if (const TAsfKey* k = ForName(name)) return k->Type;
    for (const TAsfKey& k : kTypes)
        if (same(name, k.Name)) return k.Type;
    return 0;
}
