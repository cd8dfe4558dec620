#include "formats/mp4/Mp4KeyTable.h"

#include "model/MetaData.h"

#include <QList>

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
const TMp4Key kTable[] = {
    {"TITLE", "\251nam", nullptr, TMp4Form::Text, 0},
    {"ARTIST", "\251ART", nullptr, TMp4Form::Text, 0},
    {"ALBUMARTIST", "aART", nullptr, TMp4Form::Text, 0},
    {"ALBUM", "\251alb", nullptr, TMp4Form::Text, 0},
    {"YEAR", "\251day", nullptr, TMp4Form::Text, 0},
    {"TRACK", "trkn", nullptr, TMp4Form::Pair, 1},
    {"TOTALTRACKS", "trkn", nullptr, TMp4Form::Pair, 2},
    {"DISC", "disk", nullptr, TMp4Form::Pair, 1},
    {"TOTALDISCS", "disk", nullptr, TMp4Form::Pair, 2},
    {"GENRE", "\251gen", nullptr, TMp4Form::Text, 0},
    {"GENRE", "gnre", nullptr, TMp4Form::GenreIndex, 2},
    {"COMPILATION", "cpil", nullptr, TMp4Form::Integer, 1},
    {"BPM", "tmpo", nullptr, TMp4Form::Integer, 2},
    {"MEDIATYPE", "stik", nullptr, TMp4Form::MediaType, 1},
    {"COMPOSER", "\251wrt", nullptr, TMp4Form::Text, 0},
    {"COMMENT", "\251cmt", nullptr, TMp4Form::Text, 0},
    {"LYRICS", "\251lyr", nullptr, TMp4Form::Text, 0},
    {"CONTENTGROUP", "\251grp", nullptr, TMp4Form::Text, 0},
    {"ENCODERSETTINGS", "\251too", nullptr, TMp4Form::Text, 0},
    {"COPYRIGHT", "cprt", nullptr, TMp4Form::Text, 0},
    {"TITLESORT", "sonm", nullptr, TMp4Form::Text, 0},
    {"ALBUMSORT", "soal", nullptr, TMp4Form::Text, 0},
    {"ARTISTSORT", "soar", nullptr, TMp4Form::Text, 0},
    {"ALBUMARTISTSORT", "soaa", nullptr, TMp4Form::Text, 0},
    {"COMPOSERSORT", "soco", nullptr, TMp4Form::Text, 0},
    {"SHOWSORT", "sosn", nullptr, TMp4Form::Text, 0},
    {"TVSHOW", "tvsh", nullptr, TMp4Form::Text, 0},
    {"TVNETWORK", "tvnn", nullptr, TMp4Form::Text, 0},
    {"TVEPISODE", "tven", nullptr, TMp4Form::Text, 0},
    {"TVSEASON", "tvsn", nullptr, TMp4Form::Integer, 4},
    {"TVEPISODENUM", "tves", nullptr, TMp4Form::Integer, 4},
    {"PODCAST", "pcst", nullptr, TMp4Form::Integer, 1},
    {"PODCASTDESC", "desc", nullptr, TMp4Form::Text, 0},
    {"PODCASTCATEGORY", "catg", nullptr, TMp4Form::Text, 0},
    {"PODCASTKEYWORD", "keyw", nullptr, TMp4Form::Text, 0},
    {"PODCASTURL", "purl", nullptr, TMp4Form::Text, 0},
    {"PODCASTID", "egid", nullptr, TMp4Form::Text, 0},
    {"PUBLISHER", "----", "LABEL", TMp4Form::Text, 0},
    {"REMIXEDBY", "----", "REMIXER", TMp4Form::Text, 0},
};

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
    for (const TMp4Key& k : kTable)
        if (key.compare(QLatin1String(k.Key), Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

const TMp4Key* TMp4KeyTable::ForAtom(const QByteArray& atom) {
    if (atom == "----") return nullptr;
    for (const TMp4Key& k : kTable)
        if (atom == k.Atom) return &k;
    return nullptr;
}

QString TMp4KeyTable::KeyOfFreeName(const QString& name) {
    for (const TMp4Key& k : kTable)
        if (k.FreeName && name.compare(QLatin1String(k.FreeName), Qt::CaseInsensitive) == 0)
            return QLatin1String(k.Key);
    for (const QString& key : TMetaData::FieldKeys())
        if (name.compare(key, Qt::CaseInsensitive) == 0) return key;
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
