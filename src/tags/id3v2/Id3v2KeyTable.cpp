#include "tags/id3v2/Id3v2KeyTable.h"

#include "model/FieldCatalogue.h"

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
//
// The frames of the catalogue's keys (FieldCatalogue), then the frames of the standard list
// that show under their own IDs.
const QList<TId3v2KeyRow>& rows() {
    static const QList<TId3v2KeyRow> table = [] {
        QList<TId3v2KeyRow> list;
        const auto id = [](const char* frame) { return frame ? frame : ""; };
        for (const TFieldRow& row : FieldCatalogue::Rows()) {
            const TNativeKeys& n = row.Native;
            if (*id(n.Id3v24) || *id(n.Id3v23) || *id(n.Id3v22))
                list.append(TId3v2KeyRow{row.Key, id(n.Id3v24), id(n.Id3v23), id(n.Id3v22)});
        }
        list.append(QList<TId3v2KeyRow>{
            // key  2.4     2.3     2.2
            {"TDLY", "TDLY", "TDLY", "TDY"},
            {"TFLT", "TFLT", "TFLT", "TFT"},
            {"TRDA", "", "TRDA", "TRD"},
            {"TDAT", "", "TDAT", "TDA"},
            {"TIME", "", "TIME", "TIM"},
        });
        return list;
    }();
    return table;
}

// Version 2.2 frames that hold no record key, with the 2.3 IDs of the same layout (PIC differs:
// the reader converts it).
constexpr const char* kOther22[][2] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"},
    {"GEO", "GEOB"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"PIC", "APIC"}, {"REV", "RVRB"},
    {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"}, {"UFI", "UFID"}, {"TXX", "TXXX"},
};

} // namespace

const TId3v2KeyRow* TId3v2KeyTable::ByKey(const QString& key) {
    for (const TId3v2KeyRow& row : rows())
        if (key == QLatin1String(row.Key)) return &row;
    return nullptr;
}

QList<const TId3v2KeyRow*> TId3v2KeyTable::ById(const QByteArray& id) {
    // Asked for every frame of every file a scan reads: the rows by ID are built once.
    static const QHash<QByteArray, QList<const TId3v2KeyRow*>> byId = [] {
        QHash<QByteArray, QList<const TId3v2KeyRow*>> table;
        for (const TId3v2KeyRow& row : rows()) {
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
    for (const TId3v2KeyRow& row : rows())
        if (id22 == row.Id22) return QByteArray(row.Id23);
    for (const auto& pair : kOther22)
        if (id22 == pair[0]) return QByteArray(pair[1]);
    return {};
}

QList<const TId3v2KeyRow*> TId3v2KeyTable::Rows() {
    QList<const TId3v2KeyRow*> out;
    for (const TId3v2KeyRow& row : rows()) out.append(&row);
    return out;
}
