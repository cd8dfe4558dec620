#pragma once
// How Vorbis comment names and record keys map onto each other.
//
// Comment names are case-insensitive; the record shows them upper-cased. A name is read as a
// record key of another spelling only where both mean the same thing; every other name is its
// own record key (ENCODER, LOCATION, VERSION, ENSEMBLE, BAND, ... stay what they are).
//
//   record key     written as         read from
//   TRACK          TRACKNUMBER        TRACKNUMBER ("3/12" gives TRACK 3 and TOTALTRACKS 12), TRACK
//   TOTALTRACKS    TRACKTOTAL         TRACKTOTAL, TOTALTRACKS
//   DISC           DISCNUMBER         DISCNUMBER ("1/2" likewise), DISC
//   TOTALDISCS     DISCTOTAL          DISCTOTAL, TOTALDISCS
//   YEAR           DATE               DATE, YEAR
//   PUBLISHER      ORGANIZATION       ORGANIZATION, PUBLISHER
//   CONTENTGROUP   GROUPING           GROUPING, CONTENTGROUP
//   LYRICS         LYRICS             LYRICS, UNSYNCEDLYRICS
//   COMMENT        COMMENT            COMMENT; DESCRIPTION only in a list without COMMENT
//   ALBUMARTIST    AlbumArtistKey()   the name AlbumArtistKey() gives, else ALBUMARTIST, else
//                                     ALBUM ARTIST (ALBUMARTIST itself always counts)
//   anything else  its own name       its own name
//
// The written names are the ones other programs look for: TagLib writes TRACKNUMBER, DATE and
// COMMENT and reads DESCRIPTION in place of a missing COMMENT; TRACKTOTAL and DISCTOTAL are the
// totals most taggers write and read; mutagen keeps whatever name it is given, so it sees the
// file as written. The contextual rules (DESCRIPTION, the album artist) and the split of
// "n/N" numbers are applied by TVorbisComments, which knows the whole list.

#include <QString>
#include <QStringList>

class TVorbisKeyTable {
public:
    struct TRow {
        const char* RecordKey;
        const char* WrittenAs;
        const char* ReadAlso; // a second native name read as the key, or null
    };

    // The rows above (without the album artist, whose name is a setting).
    static const QList<TRow>& Rows();

    // The record key of a comment name, by the table alone: an upper-cased name that is no
    // synonym stays what it is.
    static QString RecordKey(const QString& nativeName);
    // The name a record key gets in a new comment.
    static QString NativeName(const QString& recordKey);
    // A native name that is always read as another record key (DATE, TRACKNUMBER, ...): such
    // a key cannot be written under its own name, or it would read back as the other.
    static bool IsSynonym(const QString& recordKey);

    // Names of the pictures, never shown as fields.
    static bool IsPictureName(const QString& nativeName);
};
