#pragma once
// How APE item keys and record keys map onto each other, both ways, and how picture items
// are named.
//
// APE keys are compared without regard to case. New items get the mixed-case spellings
// most writers use ("Title", "Album Artist", "Track"); an item that is already there keeps
// the spelling it was read with. Mutagen hands keys through as stored; TagLib reads "Track",
// "Disc", "Year" and "Album Artist" as its track, disc, date and album artist, which the
// spellings below agree with.
//
//   record key              APE key written       also read as
//   TITLE                   Title
//   SUBTITLE                Subtitle
//   ARTIST                  Artist
//   ALBUM                   Album
//   ALBUMARTIST             AlbumArtistKey()      ALBUM ARTIST, ALBUMARTIST
//   YEAR                    Year
//   TRACK, TOTALTRACKS      Track ("3/12")
//   DISC, TOTALDISCS        Disc ("1/2")          DISCNUMBER
//   GENRE                   Genre
//   COMMENT                 Comment
//   COMPOSER                Composer
//   CONDUCTOR               Conductor
//   PUBLISHER               Publisher
//   COPYRIGHT               Copyright
//   LYRICS                  Lyrics                UNSYNCEDLYRICS
//   LYRICIST                Lyricist
//   LANGUAGE                Language
//   ISRC                    ISRC
//   BPM                     BPM
//   any other key           the key itself        (shown upper-cased)
//
// Track and disc items hold number and total in one value; they are shown split and
// joined again when either half changes. A separate TOTALTRACKS or TOTALDISCS item is shown
// as what it is and folded into the Track or Disc item when that total is edited.
//
// Pictures are binary items "Cover Art (<type>)" whose value is a file name, a zero byte and
// the picture file; the type names follow the picture types every container shares.

#include <QString>

class TApeKeyTable {
public:
    // The record key an item key is shown under; for Track and Disc items the number's key
    // (TRACK, DISC): their totals are split off by the tag.
    static QString RecordKey(const QString& apeKey);
    // The key a new item for the record key gets. TOTALTRACKS and TOTALDISCS give the key of
    // the item that holds them (Track, Disc).
    static QString ApeKey(const QString& recordKey);
    // Whether the item key carries a number with its total ("3/12"): Track, Disc and their
    // read synonyms. Sets *totalKey to TOTALTRACKS or TOTALDISCS.
    static bool IsNumberWithTotal(const QString& apeKey, QString* numberKey = nullptr,
                                  QString* totalKey = nullptr);
    // Whether a key is one an APE item may have: 2 to 255 printable ASCII characters, and
    // not one of the words other tags start with.
    static bool IsValidKey(const QString& apeKey);

    // Picture items.
    static bool IsPictureKey(const QString& apeKey);
    // The picture type of a "Cover Art (...)" key; 0 (other) for names not in the list.
    static qint32 PictureType(const QString& apeKey);
    // The item key for a picture type; "Cover Art (Other)" for types outside the list.
    static QString PictureKey(qint32 type);
};
