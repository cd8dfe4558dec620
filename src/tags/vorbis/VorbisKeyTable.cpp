#include "tags/vorbis/VorbisKeyTable.h"

#include "model/TagContainer.h"

const QList<TVorbisKeyTable::TRow>& TVorbisKeyTable::Rows() {
    static const QList<TRow> rows = {
        {"TRACK", "TRACKNUMBER", "TRACKNUMBER"},
        {"TOTALTRACKS", "TRACKTOTAL", "TRACKTOTAL"},
        {"DISC", "DISCNUMBER", "DISCNUMBER"},
        {"TOTALDISCS", "DISCTOTAL", "DISCTOTAL"},
        {"YEAR", "DATE", "DATE"},
        {"PUBLISHER", "ORGANIZATION", "ORGANIZATION"},
        {"CONTENTGROUP", "GROUPING", "GROUPING"},
        {"LYRICS", "LYRICS", "UNSYNCEDLYRICS"},
        {"COMMENT", "COMMENT", nullptr},
    };
    return rows;
}

QString TVorbisKeyTable::RecordKey(const QString& nativeName) {
    const QString upper = nativeName.toUpper();
    for (const TRow& row : Rows())
        if (row.ReadAlso && upper == QLatin1String(row.ReadAlso)) return QLatin1String(row.RecordKey);
    return upper;
}

QString TVorbisKeyTable::NativeName(const QString& recordKey) {
    const QString upper = recordKey.toUpper();
    if (upper == QLatin1String("ALBUMARTIST")) return AlbumArtistKey();
    for (const TRow& row : Rows())
        if (upper == QLatin1String(row.RecordKey)) return QLatin1String(row.WrittenAs);
    return upper;
}

bool TVorbisKeyTable::IsSynonym(const QString& recordKey) {
    const QString upper = recordKey.toUpper();
    for (const TRow& row : Rows())
        if (row.ReadAlso && upper == QLatin1String(row.ReadAlso) && upper != QLatin1String(row.RecordKey))
            return true;
    return false;
}

bool TVorbisKeyTable::IsPictureName(const QString& nativeName) {
    for (const char* n : {"METADATA_BLOCK_PICTURE", "COVERART", "COVERARTMIME"})
        if (nativeName.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}
