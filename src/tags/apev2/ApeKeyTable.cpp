#include "tags/apev2/ApeKeyTable.h"

#include "model/FieldCatalogue.h"
#include "model/TagContainer.h"

namespace {

struct TKeyRow {
    const char* record;
    const char* ape;
};

// The record keys with an APE spelling of their own: the catalogue's (FieldCatalogue), but for
// the totals, which live in their number's item, and the album artist, whose key is a setting.
const QList<TKeyRow>& keys() {
    static const QList<TKeyRow> rows = [] {
        QList<TKeyRow> list;
        for (const TFieldRow& row : FieldCatalogue::Rows())
            if (row.Native.Ape && FieldCatalogue::NumberKeyOf(QLatin1String(row.Key)).isEmpty() &&
                QLatin1String(row.Key) != QLatin1String("ALBUMARTIST"))
                list.append(TKeyRow{row.Key, row.Native.Ape});
        return list;
    }();
    return rows;
}

// Other item keys read as a record key.
constexpr TKeyRow kSynonyms[] = {
    {"DISC", "DISCNUMBER"},
    {"LYRICS", "UNSYNCEDLYRICS"},
    {"ALBUMARTIST", "ALBUM ARTIST"},
    {"ALBUMARTIST", "ALBUMARTIST"},
};

// Picture types in the order of their numbers.
constexpr const char* kPictureNames[] = {
    "Other",
    "Png Icon",
    "Icon",
    "Front",
    "Back",
    "Leaflet",
    "Media",
    "Lead Artist",
    "Artist",
    "Conductor",
    "Band",
    "Composer",
    "Lyricist",
    "Recording Location",
    "During Recording",
    "During Performance",
    "Video Capture",
    "Fish",
    "Illustration",
    "Band Logotype",
    "Publisher Logotype",
};
constexpr int kPictureTypes = int(sizeof kPictureNames / sizeof kPictureNames[0]);

const QLatin1String kCoverPrefix("COVER ART (");

} // namespace

QString TApeKeyTable::RecordKey(const QString& apeKey) {
    const QString upper = apeKey.trimmed().toUpper();
    // The album artist setting may name a key of its own (BAND, ENSEMBLE).
    if (upper == AlbumArtistKey()) return QStringLiteral("ALBUMARTIST");
    for (const TKeyRow& s : kSynonyms)
        if (upper == QLatin1String(s.ape)) return QLatin1String(s.record);
    for (const TKeyRow& k : keys())
        if (upper.compare(QLatin1String(k.ape), Qt::CaseInsensitive) == 0) return QLatin1String(k.record);
    return upper;
}

QString TApeKeyTable::ApeKey(const QString& recordKey) {
    const QString upper = recordKey.toUpper();
    if (upper == QLatin1String("ALBUMARTIST")) {
        const QString setting = AlbumArtistKey();
        if (setting == QLatin1String("ALBUMARTIST") || setting == QLatin1String("ALBUM ARTIST"))
            return QLatin1String(FieldCatalogue::Find(u"ALBUMARTIST")->Native.Ape);
        return setting;
    }
    // A total is kept in its number's item.
    if (const QString number = FieldCatalogue::NumberKeyOf(upper); !number.isEmpty()) return ApeKey(number);
    for (const TKeyRow& k : keys())
        if (upper == QLatin1String(k.record)) return QLatin1String(k.ape);
    return recordKey;
}

bool TApeKeyTable::IsNumberWithTotal(const QString& apeKey, QString* numberKey, QString* totalKey) {
    const QString record = RecordKey(apeKey);
    const TFieldRow* row = FieldCatalogue::Find(record);
    if (!row || !row->TotalKey) return false;
    if (numberKey) *numberKey = record;
    if (totalKey) *totalKey = QLatin1String(row->TotalKey);
    return true;
}

bool TApeKeyTable::IsValidKey(const QString& apeKey) {
    if (apeKey.size() < 2 || apeKey.size() > 255) return false;
    for (const QChar c : apeKey)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    // Words that begin other tags: a reader scanning for those must not find them here.
    for (const char* reserved : {"ID3", "TAG", "OggS", "MP+"})
        if (apeKey.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0) return false;
    return true;
}

bool TApeKeyTable::IsPictureKey(const QString& apeKey) {
    return apeKey.startsWith(kCoverPrefix, Qt::CaseInsensitive) && apeKey.endsWith(QLatin1Char(')'));
}

qint32 TApeKeyTable::PictureType(const QString& apeKey) {
    if (!IsPictureKey(apeKey)) return 0;
    const QString name = apeKey.mid(kCoverPrefix.size(), apeKey.size() - kCoverPrefix.size() - 1);
    for (int i = 0; i < kPictureTypes; ++i)
        if (name.compare(QLatin1String(kPictureNames[i]), Qt::CaseInsensitive) == 0) return i;
    return 0;
}

QString TApeKeyTable::PictureKey(qint32 type) {
    const char* name = type >= 0 && type < kPictureTypes ? kPictureNames[type] : kPictureNames[0];
    return QStringLiteral("Cover Art (%1)").arg(QLatin1String(name));
}
