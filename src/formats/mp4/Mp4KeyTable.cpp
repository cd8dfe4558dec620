#include "formats/mp4/Mp4KeyTable.h"

#include "model/FieldCatalogue.h"

#include <QList>
#include <deque>

namespace {

// Record keys and the MP4 items that hold them.
//
// Named atoms are those iTunes writes, read and written under the same names by mutagen and
// TagLib: ©nam, ©ART, aART, ©alb, ©day, trkn, disk, ©gen/gnre, cpil, tmpo, stik, the sort atoms
// (sonm, soal, soar, soaa, soco, sosn), the TV and podcast atoms. Where TagLib gives a named
// atom another key, the vocabulary wins: ©day is YEAR (TagLib: DATE), trkn is TRACK and
// TOTALTRACKS (TagLib: TRACKNUMBER "n/m"), and ©too is ENCODERSETTINGS, the encoding tool -
// ffmpeg puts there what it puts into ID3v2 TSSE - not ENCODEDBY, which names a person (TagLib
// reads ©too as ENCODEDBY). rtng (advisory rating), pgap, hdvd, ©mvn, ©wrk and the store ids
// have no record key and show under their atom type.
//
// Every other key is a free-form item "----:com.apple.iTunes:NAME" with NAME the record key,
// as TagLib and Picard write MOOD, LANGUAGE, ISRC, CONDUCTOR, LYRICIST, SUBTITLE, ENCODEDBY;
// two keep the names those write: LABEL for PUBLISHER and REMIXER for REMIXEDBY. Reading
// matches free-form names in any case ("initialkey" is INITIALKEY). A free-form item under
// another mean than com.apple.iTunes shows under its name; an edit of that key changes it only
// where no item of this table holds the key, and never renames it.
//
// gnre (an ID3v1 genre number plus one) reads as GENRE by name; a new GENRE is written as ©gen
// text, and a gnre item keeps its form while the genre is one of the list. stik shows the name
// of its media type ("Normal", "Audio Book" ...) and takes a name or a number.
//
// The atoms and free-form names are the catalogue's (FieldCatalogue); this table adds how each
// atom stores its values, and gnre, read as GENRE.
struct TAtomForm {
    const char* Atom;
    TMp4Form Form;
    int Width;
};
constexpr TAtomForm kForms[] = {
    {"cpil", TMp4Form::Integer, 1}, {"tmpo", TMp4Form::Integer, 2}, {"stik", TMp4Form::MediaType, 1},
    {"tvsn", TMp4Form::Integer, 4}, {"tves", TMp4Form::Integer, 4}, {"pcst", TMp4Form::Integer, 1},
    {"trkn", TMp4Form::Pair, 0},    {"disk", TMp4Form::Pair, 0},
};

const QList<TMp4Key>& table() {
    static const QList<TMp4Key> keys = [] {
        // "----:NAME" gives the atom "----" and the free-form name NAME, kept here for good.
        static std::deque<QByteArray> names;
        QList<TMp4Key> list;
        for (const TFieldRow& row : FieldCatalogue::Rows()) {
            if (!row.Native.Mp4) continue;
            TMp4Key key{row.Key, row.Native.Mp4, nullptr, TMp4Form::Text, 0};
            const QByteArray native(row.Native.Mp4);
            if (native.startsWith("----:")) {
                key.Atom = "----";
                key.FreeName = names.emplace_back(native.mid(5)).constData();
            }
            for (const TAtomForm& f : kForms) {
                if (native != f.Atom) continue;
                key.Form = f.Form;
                // A pair holds the number (1) and the total (2).
                key.Width = f.Form != TMp4Form::Pair                                        ? f.Width
                            : FieldCatalogue::NumberKeyOf(QLatin1String(row.Key)).isEmpty() ? 1
                                                                                            : 2;
            }
            list.append(key);
        }
        list.append(TMp4Key{"GENRE", "gnre", nullptr, TMp4Form::GenreIndex, 2});
        return list;
    }();
    return keys;
}

// Atoms without a record key that hold integers, with their widths; the others hold text.
const QList<QPair<QByteArray, int>>& integerAtoms() {
    static const QList<QPair<QByteArray, int>> atoms = {
        {"rtng", 1}, {"pgap", 1}, {"hdvd", 1}, {"akID", 1}, {"shwm", 1}, {"\251mvi", 2}, {"\251mvc", 2},
        {"cnID", 4}, {"atID", 4}, {"geID", 4}, {"sfID", 4}, {"cmID", 4}, {"plID", 8},
    };
    return atoms;
}

struct TMediaType {
    quint64 Value;
    const char* Name;
};
// Names of stik values; the first of two equal names is the one written.
constexpr TMediaType kMediaTypes[] = {
    {9, "Movie"},       {1, "Normal"},   {2, "Audio Book"}, {5, "Whacked Bookmark"},
    {6, "Music Video"}, {0, "Movie"},    {10, "TV Show"},   {11, "Booklet"},
    {14, "Ringtone"},   {21, "Podcast"}, {23, "iTunes U"},  {255, "Unknown"},
};

} // namespace

const TMp4Key* TMp4KeyTable::ForKey(const QString& key) {
    for (const TMp4Key& k : table())
        if (key.compare(QLatin1String(k.Key), Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

const TMp4Key* TMp4KeyTable::ForAtom(const QByteArray& atom) {
    if (atom == "----") return nullptr;
    for (const TMp4Key& k : table())
        if (atom == k.Atom) return &k;
    return nullptr;
}

QString TMp4KeyTable::KeyOfFreeName(const QString& name) {
    for (const TMp4Key& k : table())
        if (k.FreeName && name.compare(QLatin1String(k.FreeName), Qt::CaseInsensitive) == 0)
            return QLatin1String(k.Key);
    if (const TFieldRow* row = FieldCatalogue::Find(name)) return QLatin1String(row->Key);
    return name;
}

int TMp4KeyTable::IntegerWidth(const QByteArray& atom) {
    for (const auto& [type, width] : integerAtoms())
        if (atom == type) return width;
    return 0;
}

QString TMp4KeyTable::MediaTypeName(quint64 value) {
    for (const TMediaType& t : kMediaTypes)
        if (t.Value == value) return QLatin1String(t.Name);
    return QString::number(value);
}

bool TMp4KeyTable::MediaTypeValue(const QString& text, quint64& value) {
    const QString t = text.trimmed();
    for (const TMediaType& m : kMediaTypes) {
        if (t.compare(QLatin1String(m.Name), Qt::CaseInsensitive) == 0) {
            value = m.Value;
            return true;
        }
    }
    bool ok = false;
    value = t.toULongLong(&ok);
    return ok;
}

const QByteArray& TMp4KeyTable::ItunesMean() {
    static const QByteArray mean = QByteArrayLiteral("com.apple.iTunes");
    return mean;
}
