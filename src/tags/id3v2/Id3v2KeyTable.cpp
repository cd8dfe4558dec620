#include "tags/id3v2/Id3v2KeyTable.h"

#include <QHash>

namespace {

// Record key ↔ frame, per version. The conventions:
//  - A key is read from its frame in a tag of any version, under either version's ID (taggers
//    put TDRC into 2.3 tags and TYER into 2.4 tags); a key the tag does not hold yet is written
//    into the frame of the tag's own version. An empty ID means that version has no frame for
//    the key: it goes into TXXX, described by the key (MOOD is TXXX "MOOD" in a 2.3 tag).
//  - 2.4 frames that iTunes and the common taggers also write into 2.3 tags keep their frame
//    there: the sort orders TSOA, TSOP, TSOT (with iTunes' own TSO2, TSOC) and iTunes' TCMP and
//    podcast frames. The other 2.4-only frames (TMOO, TSST, TPRO, TDEN, TDTG, TDRL, TMCL) go
//    into TXXX in 2.3, since readers drop them from 2.3 tags; TSIZ, a 2.3-only frame, goes into
//    TXXX in 2.4.
//  - TRCK and TPOS hold "number/total": TRACK and TOTALTRACKS, DISC and TOTALDISCS.
//  - YEAR is TDRC in 2.4 (a full date, "2021-05-06"); in 2.3 TYER holds the year, TDAT the day
//    and month ("0605"), TIME hour and minute. ORIGYEAR is TDOR in 2.4, TORY (the year) in 2.3.
//  - COMMENT, LYRICS and WWW are the first COMM, USLT and WXXX frames with an empty
//    description; those with a description show as "COMMENT <description>", "LYRICS
//    <description>" and "WWW <description>". TXXX frames show under their description.
//  - INVOLVEDPEOPLE (TIPL, IPLS) and MUSICIANCREDITS (TMCL) hold role/person pairs, one value
//    "role: person" per pair.
//  - Frames of the standard list without a record key of their own (TDLY, TFLT, TRDA and the
//    date parts TDAT, TIME when there is no year) show under their native IDs; any other text
//    frame too, but only these are created for their key.
constexpr TId3v2KeyRow kRows[] = {
    // key              2.4     2.3     2.2
    {"TITLE", "TIT2", "TIT2", "TT2"},
    {"SUBTITLE", "TIT3", "TIT3", "TT3"},
    {"CONTENTGROUP", "TIT1", "TIT1", "TT1"},
    {"ARTIST", "TPE1", "TPE1", "TP1"},
    {"ALBUMARTIST", "TPE2", "TPE2", "TP2"},
    {"CONDUCTOR", "TPE3", "TPE3", "TP3"},
    {"REMIXEDBY", "TPE4", "TPE4", "TP4"},
    {"ALBUM", "TALB", "TALB", "TAL"},
    {"TRACK", "TRCK", "TRCK", "TRK"},
    {"TOTALTRACKS", "TRCK", "TRCK", "TRK"},
    {"DISC", "TPOS", "TPOS", "TPA"},
    {"TOTALDISCS", "TPOS", "TPOS", "TPA"},
    {"YEAR", "TDRC", "TYER", "TYE"},
    {"ORIGYEAR", "TDOR", "TORY", "TOR"},
    {"RELEASETIME", "TDRL", "", ""},
    {"ENCODINGTIME", "TDEN", "", ""},
    {"TAGGINGTIME", "TDTG", "", ""},
    {"GENRE", "TCON", "TCON", "TCO"},
    {"COMMENT", "COMM", "COMM", "COM"},
    {"LYRICS", "USLT", "USLT", "ULT"},
    {"WWW", "WXXX", "WXXX", "WXX"},
    {"COMPOSER", "TCOM", "TCOM", "TCM"},
    {"LYRICIST", "TEXT", "TEXT", "TXT"},
    {"ORIGARTIST", "TOPE", "TOPE", "TOA"},
    {"ORIGALBUM", "TOAL", "TOAL", "TOT"},
    {"ORIGLYRICIST", "TOLY", "TOLY", "TOL"},
    {"ORIGFILENAME", "TOFN", "TOFN", "TOF"},
    {"PUBLISHER", "TPUB", "TPUB", "TPB"},
    {"COPYRIGHT", "TCOP", "TCOP", "TCR"},
    {"PRODUCERNOTICE", "TPRO", "", ""},
    {"ENCODEDBY", "TENC", "TENC", "TEN"},
    {"ENCODERSETTINGS", "TSSE", "TSSE", "TSS"},
    {"BPM", "TBPM", "TBPM", "TBP"},
    {"INITIALKEY", "TKEY", "TKEY", "TKE"},
    {"LANGUAGE", "TLAN", "TLAN", "TLA"},
    {"LENGTH", "TLEN", "TLEN", "TLE"},
    {"SIZE", "", "TSIZ", "TSI"},
    {"MEDIATYPE", "TMED", "TMED", "TMT"},
    {"ISRC", "TSRC", "TSRC", "TRC"},
    {"FILEOWNER", "TOWN", "TOWN", ""},
    {"RADIOSTATION", "TRSN", "TRSN", ""},
    {"RADIOOWNER", "TRSO", "TRSO", ""},
    {"MOOD", "TMOO", "", ""},
    {"SETSUBTITLE", "TSST", "", ""},
    {"INVOLVEDPEOPLE", "TIPL", "IPLS", "IPL"},
    {"MUSICIANCREDITS", "TMCL", "", ""},
    {"COMPILATION", "TCMP", "TCMP", "TCP"},
    {"ALBUMSORT", "TSOA", "TSOA", "TSA"},
    {"ARTISTSORT", "TSOP", "TSOP", "TSP"},
    {"TITLESORT", "TSOT", "TSOT", "TST"},
    {"ALBUMARTISTSORT", "TSO2", "TSO2", "TS2"},
    {"COMPOSERSORT", "TSOC", "TSOC", "TSC"},
    {"RATING", "POPM", "POPM", "POP"},
    {"PODCAST", "PCST", "PCST", ""},
    {"PODCASTID", "TGID", "TGID", ""},
    {"PODCASTCATEGORY", "TCAT", "TCAT", ""},
    {"PODCASTDESC", "TDES", "TDES", ""},
    {"PODCASTKEYWORD", "TKWD", "TKWD", ""},
    {"PODCASTURL", "WFED", "WFED", ""},
    {"WWWCOMMERCIAL", "WCOM", "WCOM", "WCM"},
    {"WWWCOPYRIGHT", "WCOP", "WCOP", "WCP"},
    {"WWWAUDIOFILE", "WOAF", "WOAF", "WAF"},
    {"WWWARTIST", "WOAR", "WOAR", "WAR"},
    {"WWWSOURCE", "WOAS", "WOAS", "WAS"},
    {"WWWRADIO", "WORS", "WORS", ""},
    {"WWWPAYMENT", "WPAY", "WPAY", ""},
    {"WWWPUBLISHER", "WPUB", "WPUB", "WPB"},
    {"TDLY", "TDLY", "TDLY", "TDY"},
    {"TFLT", "TFLT", "TFLT", "TFT"},
    {"TRDA", "", "TRDA", "TRD"},
    {"TDAT", "", "TDAT", "TDA"},
    {"TIME", "", "TIME", "TIM"},
};

// Version 2.2 frames that hold no record key, with the 2.3 IDs of the same layout (PIC differs:
// the reader converts it).
constexpr const char* kOther22[][2] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
    {"GEO", "GEOB"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"PIC", "APIC"}, {"REV", "RVRB"},
    {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"UFI", "UFID"}, {"TXX", "TXXX"},
};

} // namespace

const TId3v2KeyRow* TId3v2KeyTable::ByKey(const QString& key) {
    for (const TId3v2KeyRow& row : kRows)
        if (key == QLatin1String(row.Key)) return &row;
    return nullptr;
}

QList<const TId3v2KeyRow*> TId3v2KeyTable::ById(const QByteArray& id) {
    // Asked for every frame of every file a scan reads: the rows by ID are built once.
    static const QHash<QByteArray, QList<const TId3v2KeyRow*>> byId = [] {
        QHash<QByteArray, QList<const TId3v2KeyRow*>> table;
        for (const TId3v2KeyRow& row : kRows) {
            const QByteArray id24(row.Id24), id23(row.Id23);
            if (!id24.isEmpty()) table[id24].append(&row);
            if (!id23.isEmpty() && id23 != id24) table[id23].append(&row);
        }
        return table;
    }();
    if (id.isEmpty()) return {};
    return byId.value(id);
}

QByteArray TId3v2KeyTable::NativeId(const TId3v2KeyRow& row, int version) {
    return QByteArray(version >= 4 ? row.Id24 : row.Id23);
}

QByteArray TId3v2KeyTable::Id23Of22(const QByteArray& id22) {
    if (id22.size() != 3) return {};
    for (const TId3v2KeyRow& row : kRows)
        if (id22 == row.Id22) return QByteArray(row.Id23);
    for (const auto& pair : kOther22)
        if (id22 == pair[0]) return QByteArray(pair[1]);
    return {};
}

QList<const TId3v2KeyRow*> TId3v2KeyTable::Rows() {
    QList<const TId3v2KeyRow*> out;
    for (const TId3v2KeyRow& row : kRows) out.append(&row);
    return out;
}
