#include "formats/asf/AsfKeyTable.h"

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
constexpr std::array<TAsfKey, 48> kTable{{
    {"TITLE", "Title", 0},
    {"ARTIST", "Author", 0},
    {"COPYRIGHT", "Copyright", 0},
    {"COMMENT", "Description", 0},
    {"RATING", "Rating", 0},
    {"ALBUM", "WM/AlbumTitle", 0},
    {"ALBUMARTIST", "WM/AlbumArtist", 0},
    {"YEAR", "WM/Year", 0},
    {"GENRE", "WM/Genre", 0},
    {"TRACK", "WM/TrackNumber", 0},
    {"TOTALTRACKS", "TotalTracks", 0},
    {"DISC", "WM/PartOfSet", 0},
    {"TOTALDISCS", "TotalDiscs", 0},
    {"COMPILATION", "WM/IsCompilation", 2},
    {"COMPOSER", "WM/Composer", 0},
    {"PUBLISHER", "WM/Publisher", 0},
    {"LYRICS", "WM/Lyrics", 0},
    {"LYRICIST", "WM/Writer", 0},
    {"CONDUCTOR", "WM/Conductor", 0},
    {"REMIXEDBY", "WM/ModifiedBy", 0},
    {"CONTENTGROUP", "WM/ContentGroupDescription", 0},
    {"SUBTITLE", "WM/SubTitle", 0},
    {"BPM", "WM/BeatsPerMinute", 0},
    {"INITIALKEY", "WM/InitialKey", 0},
    {"MOOD", "WM/Mood", 0},
    {"ISRC", "WM/ISRC", 0},
    {"LANGUAGE", "WM/Language", 0},
    {"ENCODEDBY", "WM/EncodedBy", 0},
    {"ENCODERSETTINGS", "WM/EncodingSettings", 0},
    {"ENCODINGTIME", "WM/EncodingTime", 4},
    {"ORIGALBUM", "WM/OriginalAlbumTitle", 0},
    {"ORIGARTIST", "WM/OriginalArtist", 0},
    {"ORIGFILENAME", "WM/OriginalFilename", 0},
    {"ORIGLYRICIST", "WM/OriginalLyricist", 0},
    {"ORIGYEAR", "WM/OriginalReleaseYear", 0},
    {"RADIOSTATION", "WM/RadioStationName", 0},
    {"RADIOOWNER", "WM/RadioStationOwner", 0},
    {"ALBUMSORT", "WM/AlbumSortOrder", 0},
    {"ARTISTSORT", "WM/ArtistSortOrder", 0},
    {"ALBUMARTISTSORT", "WM/AlbumArtistSortOrder", 0},
    {"TITLESORT", "WM/TitleSortOrder", 0},
    {"COMPOSERSORT", "WM/ComposerSortOrder", 0},
    {"WWWARTIST", "WM/AuthorURL", 0},
    {"WWWAUDIOFILE", "WM/AudioFileURL", 0},
    {"WWWSOURCE", "WM/AudioSourceURL", 0},
    {"WWW", "WM/UserWebURL", 0},
    {"WWWCOMMERCIAL", "WM/PromotionURL", 0},
    {"WWWCOPYRIGHT", "CopyrightURL", 0},
}};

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
    for (const TAsfKey& k : kTable)
        if (same(key, k.Key)) return &k;
    return nullptr;
}

const TAsfKey* TAsfKeyTable::ForName(const QString& name) {
    for (const TAsfKey& k : kTable)
        if (same(name, k.Name)) return &k;
    return nullptr;
}

int TAsfKeyTable::DescriptionIndex(const QString& key) {
    for (int i = 0; i < 5; ++i)
        if (same(key, kTable[size_t(i)].Key)) return i;
    return -1;
}

int TAsfKeyTable::DescriptionIndexOfName(const QString& name) {
    for (int i = 0; i < 5; ++i)
        if (same(name, kTable[size_t(i)].Name)) return i;
    return -1;
}

QString TAsfKeyTable::DescriptionKey(int index) {
    return index >= 0 && index < 5 ? QLatin1String(kTable[size_t(index)].Key) : QString();
}

QString TAsfKeyTable::DescriptionName(int index) {
    return index >= 0 && index < 5 ? QLatin1String(kTable[size_t(index)].Name) : QString();
}

quint16 TAsfKeyTable::TypeOfName(const QString& name) {
    if (const TAsfKey* k = ForName(name)) return k->Type;
    for (const TAsfKey& k : kTypes)
        if (same(name, k.Name)) return k.Type;
    return 0;
}
