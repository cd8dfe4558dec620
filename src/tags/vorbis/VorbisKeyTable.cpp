/*
 * Builds the Vorbis rows of the field catalogue once and answers name-to-key questions from them.
 * RecordKey, NativeName and IsSynonym each scan the same cached list, while IsPictureName stands
 * alone. A row's ReadAlso is what makes a second name read as its key, so RecordKey and IsSynonym
 * depend on it, while NativeName uses only WrittenAs.
 */
#include "tags/vorbis/VorbisKeyTable.h"

#include "model/FieldCatalogue.h"
#include "model/TagContainer.h"

const QList<TVorbisKeyTable::TRow>& TVorbisKeyTable::Rows() {
    // The catalogue's names (FieldCatalogue), each read as written; LYRICS is also read from
    // the name some writers use for it.
    static const QList<TRow> rows = [] {
        QList<TRow> list;
        for (const TFieldRow& row : FieldCatalogue::Rows()) {
            if (!row.Native.Vorbis || QLatin1String(row.Key) == QLatin1String("ALBUMARTIST")) continue;
            // When the written name differs from the key, it becomes ReadAlso, so RecordKey maps
            // it back to the key; LYRICS instead gets UNSYNCEDLYRICS.
            const bool renamed = QLatin1String(row.Key) != QLatin1String(row.Native.Vorbis);
            const char* readAlso = renamed ? row.Native.Vorbis : nullptr;
            if (QLatin1String(row.Key) == QLatin1String("LYRICS")) readAlso = "UNSYNCEDLYRICS";
            list.append(TRow{row.Key, row.Native.Vorbis, readAlso});
        }
        return list;
    }();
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
