/*
 * Keeps the field catalogue as one fixed table and answers lookups over it: by key, by file-list
 * column, in editor-box order, and from a total key back to its number key. Rows() copies the
 * table once into a static list. Each lookup that keeps an index builds it on first call from that
 * list and holds pointers into it, which stay valid because the list is const and lives for the
 * whole program. The free functions read a record: SameFieldKey compares keys without case,
 * FieldText joins every value stored under a key, and FieldTextWithTotal adds the paired total
 * that the catalogue names for the key.
 */
#include "model/FieldCatalogue.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace {

// Columns: key, offered, list column and caption, editor box and caption, several lines, total,
// then the native keys: ID3v2 2.4, 2.3, 2.2 ("" where that version has no frame for the key),
// APE, Vorbis, MP4, ASF. Offered keys first, in the order they are offered.
// clang-format off
const TFieldRow kRows[] = {
    {"ALBUM", true, 5, "Album", 4, "Album", false, nullptr,
     {"TALB", "TALB", "TAL", "Album", nullptr, "\251alb", "WM/AlbumTitle"}},
    // The album artist's Vorbis and APE names are a setting; these are its defaults.
    {"ALBUMARTIST", true, 17, "Album artist", 3, "Album Artist", false, nullptr,
     {"TPE2", "TPE2", "TP2", "Album Artist", "ALBUMARTIST", "aART", "WM/AlbumArtist"}},
    {"ARTIST", true, 2, "Artist", 2, "Artist", false, nullptr,
     {"TPE1", "TPE1", "TP1", "Artist", nullptr, "\251ART", "Author"}},
    {"TITLE", true, 3, "Title", 1, "Title", false, nullptr,
     {"TIT2", "TIT2", "TT2", "Title", nullptr, "\251nam", "Title"}},
    {"TRACK", true, 4, "Track", 23, "Track", false, "TOTALTRACKS",
     {"TRCK", "TRCK", "TRK", "Track", "TRACKNUMBER", "trkn", "WM/TrackNumber"}},
    {"YEAR", true, 6, "Year", 5, "Year", false, nullptr,
     {"TDRC", "TYER", "TYE", "Year", "DATE", "\251day", "WM/Year"}},
    {"GENRE", true, 7, "Genre", 7, "Genre", false, nullptr,
     {"TCON", "TCON", "TCO", "Genre", nullptr, "\251gen", "WM/Genre"}},
    {"DISC", true, 21, "Disc", 25, "Disk", false, "TOTALDISCS",
     {"TPOS", "TPOS", "TPA", "Disc", "DISCNUMBER", "disk", "WM/PartOfSet"}},
    {"COMPOSER", true, 20, "Composer", 8, "Composer", false, nullptr,
     {"TCOM", "TCOM", "TCM", "Composer", nullptr, "\251wrt", "WM/Composer"}},
    {"PUBLISHER", true, 22, "Publisher", 14, "Publisher", false, nullptr,
     {"TPUB", "TPUB", "TPB", "Publisher", "ORGANIZATION", "----:LABEL", "WM/Publisher"}},
    // Totals live in their number's item where a container pairs them ("1/2").
    {"TOTALDISCS", true, -1, nullptr, 26, "of", false, nullptr,
     {"TPOS", "TPOS", "TPA", "Disc", "DISCTOTAL", "disk", "TotalDiscs"}},
    {"TOTALTRACKS", true, -1, nullptr, 24, "of", false, nullptr,
     {"TRCK", "TRCK", "TRK", "Track", "TRACKTOTAL", "trkn", "TotalTracks"}},
    {"REMIXEDBY", true, 28, "Remixed by", 18, "Remixed by", false, nullptr,
     {"TPE4", "TPE4", "TP4", nullptr, nullptr, "----:REMIXER", "WM/ModifiedBy"}},
    {"BPM", true, 19, "BPM", 16, "BPM", false, nullptr,
     {"TBPM", "TBPM", "TBP", "BPM", nullptr, "tmpo", "WM/BeatsPerMinute"}},
    {"COMMENT", true, 8, "Comment", 6, "Comment", true, nullptr,
     {"COMM", "COMM", "COM", "Comment", "COMMENT", "\251cmt", "Description"}},
    {"CONDUCTOR", true, 29, "Conductor", 19, "Conductor", false, nullptr,
     {"TPE3", "TPE3", "TP3", "Conductor", nullptr, nullptr, "WM/Conductor"}},
    {"CONTENTGROUP", true, 26, "Grouping", 15, "Grouping", false, nullptr,
     {"TIT1", "TIT1", "TT1", nullptr, "GROUPING", "\251grp", "WM/ContentGroupDescription"}},
    {"COPYRIGHT", true, 24, "Copyright", 10, "(C)", false, nullptr,
     {"TCOP", "TCOP", "TCR", "Copyright", nullptr, "cprt", "Copyright"}},
    {"ENCODEDBY", true, 23, "Encoded by", 11, "Enc", false, nullptr,
     {"TENC", "TENC", "TEN", nullptr, nullptr, nullptr, "WM/EncodedBy"}},
    {"ORIGARTIST", true, 25, "Orig. artist", 9, "Or.artist", false, nullptr,
     {"TOPE", "TOPE", "TOA", nullptr, nullptr, nullptr, "WM/OriginalArtist"}},
    {"INITIALKEY", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TKEY", "TKEY", "TKE", nullptr, nullptr, nullptr, "WM/InitialKey"}},
    {"ISRC", true, 31, "ISRC", 21, "Catalog #", false, nullptr,
     {"TSRC", "TSRC", "TRC", "ISRC", nullptr, nullptr, "WM/ISRC"}},
    {"LYRICS", true, -1, nullptr, 12, "Lyrics", true, nullptr,
     {"USLT", "USLT", "ULT", "Lyrics", "LYRICS", "\251lyr", "WM/Lyrics"}},
    {"LYRICIST", true, 27, "Lyricist", 17, "Lyricist", false, nullptr,
     {"TEXT", "TEXT", "TXT", "Lyricist", nullptr, nullptr, "WM/Writer"}},
    {"RATING", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"POPM", "POPM", "POP", nullptr, nullptr, nullptr, "Rating"}},
    {"SUBTITLE", true, 30, "Description", 20, "Subtitle", false, nullptr,
     {"TIT3", "TIT3", "TT3", "Subtitle", nullptr, nullptr, "WM/SubTitle"}},
    {"COMPILATION", true, -1, nullptr, 22, "Compilation", false, nullptr,
     {"TCMP", "TCMP", "TCP", nullptr, nullptr, "cpil", "WM/IsCompilation"}},
    {"ENCODERSETTINGS", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TSSE", "TSSE", "TSS", nullptr, nullptr, "\251too", "WM/EncodingSettings"}},
    {"ENCODINGTIME", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TDEN", "", "", nullptr, nullptr, nullptr, "WM/EncodingTime"}},
    {"TAGGINGTIME", true, -1, nullptr, 0, nullptr, false, nullptr, {"TDTG", "", ""}},
    {"ORIGALBUM", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TOAL", "TOAL", "TOT", nullptr, nullptr, nullptr, "WM/OriginalAlbumTitle"}},
    {"ORIGFILENAME", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TOFN", "TOFN", "TOF", nullptr, nullptr, nullptr, "WM/OriginalFilename"}},
    {"ORIGLYRICIST", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TOLY", "TOLY", "TOL", nullptr, nullptr, nullptr, "WM/OriginalLyricist"}},
    {"ORIGYEAR", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TDOR", "TORY", "TOR", nullptr, nullptr, nullptr, "WM/OriginalReleaseYear"}},
    {"RELEASETIME", true, -1, nullptr, 0, nullptr, false, nullptr, {"TDRL", "", ""}},
    {"WWW", true, 32, "URL", 13, "URL", false, nullptr,
     {"WXXX", "WXXX", "WXX", nullptr, nullptr, nullptr, "WM/UserWebURL"}},
    {"LENGTH", true, -1, nullptr, 0, nullptr, false, nullptr, {"TLEN", "TLEN", "TLE"}},
    {"SIZE", true, -1, nullptr, 0, nullptr, false, nullptr, {"", "TSIZ", "TSI"}},
    {"DATE", true},
    {"FILEOWNER", true, -1, nullptr, 0, nullptr, false, nullptr, {"TOWN", "TOWN", ""}},
    {"RADIOSTATION", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TRSN", "TRSN", "", nullptr, nullptr, nullptr, "WM/RadioStationName"}},
    {"RADIOOWNER", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TRSO", "TRSO", "", nullptr, nullptr, nullptr, "WM/RadioStationOwner"}},
    {"LANGUAGE", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TLAN", "TLAN", "TLA", "Language", nullptr, nullptr, "WM/Language"}},
    {"INVOLVEDPEOPLE", true, -1, nullptr, 0, nullptr, false, nullptr, {"TIPL", "IPLS", "IPL"}},
    {"MUSICIANCREDITS", true, -1, nullptr, 0, nullptr, false, nullptr, {"TMCL", "", ""}},
    {"ALBUMSORT", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TSOA", "TSOA", "TSA", nullptr, nullptr, "soal", "WM/AlbumSortOrder"}},
    {"ARTISTSORT", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TSOP", "TSOP", "TSP", nullptr, nullptr, "soar", "WM/ArtistSortOrder"}},
    {"ALBUMARTISTSORT", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TSO2", "TSO2", "TS2", nullptr, nullptr, "soaa", "WM/AlbumArtistSortOrder"}},
    {"COMPOSERSORT", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TSOC", "TSOC", "TSC", nullptr, nullptr, "soco", "WM/ComposerSortOrder"}},
    {"SHOWSORT", true, -1, nullptr, 0, nullptr, false, nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, "sosn"}},
    {"TITLESORT", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"TSOT", "TSOT", "TST", nullptr, nullptr, "sonm", "WM/TitleSortOrder"}},
    {"WWWARTIST", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"WOAR", "WOAR", "WAR", nullptr, nullptr, nullptr, "WM/AuthorURL"}},
    {"WWWAUDIOFILE", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"WOAF", "WOAF", "WAF", nullptr, nullptr, nullptr, "WM/AudioFileURL"}},
    {"WWWCOMMERCIAL", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"WCOM", "WCOM", "WCM", nullptr, nullptr, nullptr, "WM/PromotionURL"}},
    {"WWWCOPYRIGHT", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"WCOP", "WCOP", "WCP", nullptr, nullptr, nullptr, "CopyrightURL"}},
    {"WWWPAYMENT", true, -1, nullptr, 0, nullptr, false, nullptr, {"WPAY", "WPAY", ""}},
    {"WWWPUBLISHER", true, -1, nullptr, 0, nullptr, false, nullptr, {"WPUB", "WPUB", "WPB"}},
    {"WWWRADIO", true, -1, nullptr, 0, nullptr, false, nullptr, {"WORS", "WORS", ""}},
    {"WWWSOURCE", true, -1, nullptr, 0, nullptr, false, nullptr,
     {"WOAS", "WOAS", "WAS", nullptr, nullptr, nullptr, "WM/AudioSourceURL"}},
    {"TVEPISODE", true, -1, nullptr, 0, nullptr, false, nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, "tven"}},
    {"TVEPISODENUM", true, -1, nullptr, 0, nullptr, false, nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, "tves"}},
    {"TVNETWORK", true, -1, nullptr, 0, nullptr, false, nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, "tvnn"}},
    {"TVSEASON", true, -1, nullptr, 0, nullptr, false, nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, "tvsn"}},
    {"TVSHOW", true, -1, nullptr, 0, nullptr, false, nullptr,
     {nullptr, nullptr, nullptr, nullptr, nullptr, "tvsh"}},
    {"PODCAST", true, -1, nullptr, 0, nullptr, false, nullptr, {"PCST", "PCST", "", nullptr, nullptr, "pcst"}},
    {"PODCASTDESC", true, -1, nullptr, 0, nullptr, false, nullptr, {"TDES", "TDES", "", nullptr, nullptr, "desc"}},
    {"PODCASTID", true, -1, nullptr, 0, nullptr, false, nullptr, {"TGID", "TGID", "", nullptr, nullptr, "egid"}},
    {"PODCASTKEYWORD", true, -1, nullptr, 0, nullptr, false, nullptr, {"TKWD", "TKWD", "", nullptr, nullptr, "keyw"}},
    {"PODCASTCATEGORY", true, -1, nullptr, 0, nullptr, false, nullptr, {"TCAT", "TCAT", "", nullptr, nullptr, "catg"}},
    {"PODCASTURL", true, -1, nullptr, 0, nullptr, false, nullptr, {"WFED", "WFED", "", nullptr, nullptr, "purl"}},
    {"MEDIATYPE", true, -1, nullptr, 0, nullptr, false, nullptr, {"TMED", "TMED", "TMT", nullptr, nullptr, "stik"}},
    // Offered, but no container has an item for it.
    {"SKIP", true},
    // Keys the containers map that are not offered.
    {"MOOD", false, -1, nullptr, 0, nullptr, false, nullptr,
     {"TMOO", "", "", nullptr, nullptr, nullptr, "WM/Mood"}},
    {"SETSUBTITLE", false, -1, nullptr, 0, nullptr, false, nullptr, {"TSST", "", ""}},
    {"PRODUCERNOTICE", false, -1, nullptr, 0, nullptr, false, nullptr, {"TPRO", "", ""}},
};
// clang-format on

} // namespace

namespace FieldCatalogue {

// Built on first call from kRows, in table order. Find, ForColumn and EditorRows hand out pointers
// into this list, so callers may keep them.
const QList<TFieldRow>& Rows() {
    static const QList<TFieldRow> rows(std::begin(kRows), std::end(kRows));
    return rows;
}

// Unknown keys give null, as do keys that only differ from a catalogue key in something other than
// case.
const TFieldRow* Find(QAnyStringView key) {
    // Asked per item of every tag a scan reads: the rows by key are indexed once.
    static const QHash<QString, const TFieldRow*> byKey = [] {
        QHash<QString, const TFieldRow*> index;
        for (const TFieldRow& row : Rows()) index.insert(QLatin1String(row.Key), &row);
        return index;
    }();
    // The key is upper-cased because every catalogue key is stored upper-case. For example,
    // Find("TotalTracks") looks up "TOTALTRACKS" and returns that row.
    return byKey.value(key.toString().toUpper(), nullptr);
}

// Keeps the table order, so the offered keys come out in the order the table lists them. This
// includes DATE and SKIP, which name no native item, and leaves out MOOD, SETSUBTITLE and
// PRODUCERNOTICE.
const QStringList& OfferedKeys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const TFieldRow& row : Rows())
            if (row.Offered) list << QLatin1String(row.Key);
        return list;
    }();
    return keys;
}

// Columns 0 through 63 can map to a row. Rows with ListColumn -1 are skipped, and so is any column
// no row claims. For example, ForColumn(5) gives ALBUM, while ForColumn(1) gives null.
const TFieldRow* ForColumn(int column) {
    // Asked for every cell the list paints.
    constexpr int kColumns = 64;
    static const std::array<const TFieldRow*, kColumns> byColumn = [] {
        // The braces value-initialise every slot to null, so a column that no row claims answers
        // null. If two rows claimed the same column, the later one would win.
        std::array<const TFieldRow*, kColumns> index{};
        for (const TFieldRow& row : Rows())
            if (row.ListColumn >= 0 && row.ListColumn < kColumns) index[size_t(row.ListColumn)] = &row;
        return index;
    }();
    // Out-of-range columns, negative ones included, answer null instead of indexing past the
    // array.
    return column >= 0 && column < kColumns ? byColumn[size_t(column)] : nullptr;
}

// Built anew on each call, unlike the cached lookups. Rows with box 0 are left out. The sort is by
// box number, so TITLE (1), ARTIST (2), ALBUMARTIST (3) and ALBUM (4) come first. std::sort is not
// stable, so two rows with the same box number would come out in no fixed order.
QList<const TFieldRow*> EditorRows() {
    QList<const TFieldRow*> rows;
    for (const TFieldRow& row : Rows())
        if (row.EditorBox > 0) rows << &row;
    std::sort(rows.begin(), rows.end(),
              [](const TFieldRow* a, const TFieldRow* b) { return a->EditorBox < b->EditorBox; });
    return rows;
}

// Scans the rows in order and compares without case; the first row whose TotalKey matches wins.
// For example, "totaltracks" gives "TRACK". A number key itself, such as "TRACK", has no row
// naming it as a total, so the result is an empty string.
QString NumberKeyOf(QAnyStringView totalKey) {
    for (const TFieldRow& row : Rows())
        if (row.TotalKey &&
            QAnyStringView::compare(totalKey, QLatin1String(row.TotalKey), Qt::CaseInsensitive) == 0)
            return QLatin1String(row.Key);
    return {};
}

} // namespace FieldCatalogue

// Keys of different lengths differ at once. Equal characters pass, and ASCII pairs are folded by
// hand. Only from the first non-ASCII character on does the comparison go through Qt.
bool SameFieldKey(QStringView a, QStringView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y) continue;
        // Everything before index i has already matched, so only the remaining tails go to Qt's
        // case-insensitive compare.
        if ((x | y) >= 0x80) return a.mid(i).compare(b.mid(i), Qt::CaseInsensitive) == 0;
        // Two different ASCII characters are equal only when they differ in bit 0x20 alone and the
        // lower-cased one is a letter. For example, 'A' (0x41) and 'a' (0x61) pass, because 0x61 -
        // 'a' is 0. '@' (0x40) and '`' (0x60) also differ in bit 0x20 alone, but 0x60 - 'a' wraps
        // to a large unsigned value, so they fail.
        if ((x ^ y) != 0x20 || unsigned((x | 0x20) - 'a') > 25u) return false;
    }
    return true;
}

// Walks every field of the record in order and takes each one whose id matches the key under
// SameFieldKey. For example, values "Rock" and "Pop" give "Rock; Pop". With no match, the result
// is an empty string.
QString FieldText(const TMetaData& record, QStringView key) {
    QString text;
    // Uses a flag instead of text.isEmpty() because a first value may itself be empty. That value
    // still counts, so a following "X" gives "; X" and not "X".
    bool found = false;
    for (const TTagField& f : record.Fields) {
        if (!SameFieldKey(f.id, key)) continue;
        if (found) {
            text += kValueSeparator;
            text += f.value;
        } else {
            text = f.value; // one value: shared, not copied
            found = true;
        }
    }
    return text;
}

// Only rows with a TotalKey (TRACK and DISC) get a total appended. For example, TRACK "3" with
// TOTALTRACKS "12" gives "3/12". If the total is missing or empty, the number is returned alone.
QString FieldTextWithTotal(const TMetaData& record, QStringView key) {
    QString text = FieldText(record, key);
    const TFieldRow* row = FieldCatalogue::Find(key);
    if (!row || !row->TotalKey) return text;
    // TotalKey is Latin-1 text, so it is converted to a QString first because FieldText takes a
    // string view.
    const QString total = FieldText(record, QString::fromLatin1(row->TotalKey));
    return total.isEmpty() ? text : text + QLatin1Char('/') + total;
}
