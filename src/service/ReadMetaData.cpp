#include "service/ReadMetaData.h"

#include "formats/asf/AsfFile.h"
#include "formats/flac/FlacFile.h"
#include "formats/mp4/Mp4File.h"
#include "formats/ogg/OggFile.h"
#include "model/DisplayFormat.h"
#include "model/Genres.h"
#include "model/TextEdit.h"
#include "probe/FileProbe.h"
#include "service/ServiceOptions.h"

#include <QFileInfo>
#include <atomic>
#include <cmath>

namespace {

std::atomic<int> gReadMode{rmID3v2};

struct TRename {
    const char* from;
    const char* to;
};

// Native names of APE items and Vorbis comments that map onto other record keys.
constexpr TRename kApeRenames[] = {{"DISCNUMBER", "DISC"}, {"UNSYNCEDLYRICS", "LYRICS"}};
constexpr TRename kVorbisRenames[] = {
    {"DISCNUMBER", "DISC"},        {"TRACKNUMBER", "TRACK"},      {"DATE", "YEAR"},
    {"LOCATION", "WWW"},           {"ENCODER", "ENCODEDBY"},      {"DESCRIPTION", "COMMENT"},
    {"GROUPING", "CONTENTGROUP"},  {"ORGANIZATION", "PUBLISHER"}, {"VERSION", "REMIXEDBY"},
    {"TRACKTOTAL", "TOTALTRACKS"}, {"DISCTOTAL", "TOTALDISCS"},
};

template <size_t N> QString renamed(const QString& key, const TRename (&table)[N]) {
    const QString upper = key.toUpper();
    for (const TRename& r : table)
        if (upper == QLatin1String(r.from)) return QLatin1String(r.to);
    return upper;
}

// "add": an earlier value of the key wins.
void addField(TMetaData& r, const QString& key, const QString& value) {
    if (r.GetField(key).isEmpty()) r.SetField(key, value);
}

void albumArtistRule(TMetaData& r, const QString& configured) {
    const QString sources[] = {configured, QStringLiteral("BAND"), QStringLiteral("ALBUMARTIST"),
                               QStringLiteral("ALBUM ARTIST"), QStringLiteral("ENSEMBLE")};
    for (const QString& s : sources) {
        if (s.isEmpty()) continue;
        const QString v = r.GetField(s);
        if (!v.isEmpty()) {
            r.SetField(QStringLiteral("ALBUMARTIST"), v);
            return;
        }
    }
}

// (17) and (17)Rock as ID3v2 genres: the text when there is one, else the genre's name.
void id3v2GenreRule(TMetaData& r) {
    const QString g = r.GetField(QStringLiteral("GENRE"));
    if (!g.startsWith(QLatin1Char('('))) return;
    const QString text = ExtractWord(1, g, QStringLiteral("(1234567890)"));
    if (!text.isEmpty()) {
        r.SetField(QStringLiteral("GENRE"), text);
        return;
    }
    bool ok = false;
    const int n = ExtractWord(1, g, QStringLiteral("()")).toInt(&ok);
    if (ok && n >= 0 && n <= 147) r.SetField(QStringLiteral("GENRE"), GenreName(n));
}

void splitTotals(TMetaData& r, const QString& key, const QString& totalKey) {
    const QString v = r.GetField(key);
    if (v.contains(QLatin1Char('/'))) r.SetField(totalKey, ExtractWord(2, v, QStringLiteral("/")));
    r.SetField(key, ExtractWord(1, v, QStringLiteral("/")));
}

QString mediaTypeName(const QString& value) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"0", "Movie"},    {"1", "Normal"},   {"2", "Audio Book"}, {"6", "Music Video"}, {"9", "Movie"},
        {"10", "TV Show"}, {"11", "Booklet"}, {"14", "Ringtone"},  {"255", "Unknown"},
    };
    QString v = value;
    for (const auto& [code, name] : kTypes)
        if (v == QLatin1String(code)) v = QLatin1String(name);
    return v;
}

bool isDescriptionCopy(const QString& name) {
    for (const char* n : {"Title", "Author", "Copyright", "Description", "Rating"})
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The stream's audio properties and the info text.
void readProperties(const TFileProbe& probe, TMetaData& r) {
    const std::optional<TAudioProperties> p = probe.Properties();
    if (!p) return;
    r.Samplerate = p->SampleRate;
    r.Time = p->LengthMs;
    r.Bitrate = p->BitrateKbps;
    r.Vbr = p->Vbr;
    r.Mode = p->Mode;
    r.Codec = p->Codec;
    r.Profile = p->Profile;
    r._info = p->Info;
}

void setCover(TMetaData& r, const QList<TEmbeddedArt>& pictures) {
    if (pictures.isEmpty()) return;
    r.SetField(QStringLiteral("@COVER@"),
               QString::number(pictures.first().GetSize()) + QLatin1Char('|') + pictures.first().Description);
}

// Fields of ID3v1, ID3v2 and APEv2 under the read mode: ID3v1 when the mode asks for it or
// nothing better is there, ID3v2 likewise, APEv2 only in its own mode.
void readHeadAndTailFields(const TFileProbe& probe, int rm, const QString& band, TMetaData& r) {
    const TId3v1Tag& v1 = probe.Id3v1();
    const TId3v2Tag& v2 = probe.Id3v2();
    const TApeTag& ape = probe.Ape();
    const bool hasV2 = v2.IsValid();
    const bool apeText = ape.FValid && !ape.FGain;
    if (v1.Ok() && (rm == rmID3v1 || (rm == rmID3v2 && !hasV2) || (rm == rmAPE && !hasV2 && !apeText))) {
        r.SetField(QStringLiteral("TITLE"), v1.Title());
        r.SetField(QStringLiteral("ARTIST"), v1.Artist());
        r.SetField(QStringLiteral("ALBUM"), v1.Album());
        r.SetField(QStringLiteral("GENRE"), v1.Genre());
        r.SetField(QStringLiteral("YEAR"), v1.Year());
        r.SetField(QStringLiteral("COMMENT"), v1.Comment());
        if (v1.Track() != 0) r.SetField(QStringLiteral("TRACK"), QString::number(v1.Track()));
    }
    if (hasV2 && (rm == rmID3v2 || (rm == rmAPE && !apeText))) {
        r.utf = !v2.UnicodeName().isEmpty();
        for (const TTagField& f : v2.Fields()) addField(r, f.id, f.value);
        id3v2GenreRule(r);
    }
    if (apeText && rm == rmAPE) {
        for (int i = 0; i < ape.FCommentCount; ++i)
            addField(r, renamed(ape.FieldID(i), kApeRenames), ape.FieldValue(i));
        albumArtistRule(r, band);
    }
}

// The comments of an Ogg or FLAC file replace whatever the head and tail tags gave.
void readVorbisFields(const TVorbisComments& v, bool skipPictures, const QString& band, TMetaData& r) {
    r.ClearFields();
    for (int i = 0; i < v.Count(); ++i) {
        const QString key = renamed(v.FieldID(i), kVorbisRenames);
        if (skipPictures && (key == QLatin1String("METADATA_BLOCK_PICTURE") ||
                             key == QLatin1String("COVERART") || key == QLatin1String("COVERARTMIME")))
            continue;
        addField(r, key, v.FieldValue(i));
    }
    albumArtistRule(r, band);
}

void readMp4Fields(const TMp4File& mp4, TMetaData& r) {
    for (int i = 0; i < mp4.GetTagExCount(); ++i) addField(r, mp4.FieldID(i), mp4.FieldValue(i));
    if (r.GetField(QStringLiteral("GENRE")).isEmpty()) {
        const int n = r.GetField(QStringLiteral("_GENRE")).toInt();
        if (n >= 1 && n <= 148) r.SetField(QStringLiteral("GENRE"), GenreName(n - 1));
    }
    const QString media = r.GetField(QStringLiteral("MEDIATYPE"));
    if (!media.isEmpty()) r.SetField(QStringLiteral("MEDIATYPE"), mediaTypeName(media));
}

void readAsfFields(const TAsfFile& asf, TMetaData& r) {
    for (const char* key : {"TITLE", "ARTIST", "COPYRIGHT", "COMMENT", "RATING"})
        r.SetField(QLatin1String(key), asf.GetField(QLatin1String(key)));
    for (const TAsfAttribute& a : asf.TagList()) {
        if (a.Alias == QLatin1String("_PICTURE")) continue; // pictures come through Pictures
        // Copies of the Content Description strings were taken above under their keys.
        if (isDescriptionCopy(a.Name)) continue;
        addField(r, a.Alias.isEmpty() ? a.Name : a.Alias, a.Value);
    }
    const QString track = r.GetField(QStringLiteral("_TRACK"));
    if (!track.isEmpty()) r.SetField(QStringLiteral("TRACK"), track);
    const QString comment = r.GetField(QStringLiteral("_COMMENT"));
    if (!comment.isEmpty()) r.SetField(QStringLiteral("COMMENT"), comment);
}

void readOwnTagFields(const TFileProbe& probe, const QString& band, TMetaData& r) {
    const TFormatParser* parser = probe.Parser();
    if (!parser || !parser->HasOwnTag()) return;
    switch (probe.Kind()->OwnTag) {
    case TOwnTag::Ogg:
        readVorbisFields(probe.As<TOggFile>()->Vorbis(), true, band, r);
        break;
    case TOwnTag::Flac:
        readVorbisFields(probe.As<TFlacFile>()->Vorbis(), false, band, r);
        break;
    case TOwnTag::Mp4:
        readMp4Fields(*probe.As<TMp4File>(), r);
        break;
    case TOwnTag::Asf:
        readAsfFields(*probe.As<TAsfFile>(), r);
        break;
    case TOwnTag::None:
        break;
    }
}

void readFields(const TFileProbe& probe, int rm, const QString& band, TMetaData& r) {
    readHeadAndTailFields(probe, rm, band, r);
    readOwnTagFields(probe, band, r);
    // Any compilation flag reads as "1"; track and disc numbers split off their totals.
    if (!r.GetField(QStringLiteral("COMPILATION")).isEmpty())
        r.SetField(QStringLiteral("COMPILATION"), QStringLiteral("1"));
    splitTotals(r, QStringLiteral("DISC"), QStringLiteral("TOTALDISCS"));
    splitTotals(r, QStringLiteral("TRACK"), QStringLiteral("TOTALTRACKS"));
}

// "@COVER@": size and description of the first picture, the head and tail tags' before the
// format's own.
void readCoverSummary(const TFileProbe& probe, TMetaData& r) {
    const TFormatParser* parser = probe.Parser();
    if (parser) setCover(r, parser->OwnPictures());
    setCover(r, probe.Ape().Pictures);
    setCover(r, probe.Id3v2().Pictures());
    if (const TOggFile* ogg = probe.As<TOggFile>(); ogg && ogg->FValidMeta) {
        // Ogg pictures are counted as stored, in base64.
        for (const char* key : {"COVERART", "METADATA_BLOCK_PICTURE"}) {
            const QString v = ogg->Vorbis().GetField(QLatin1String(key));
            if (!v.isEmpty())
                r.SetField(QStringLiteral("@COVER@"), QString::number(v.size()) + QLatin1Char('|'));
        }
    }
    r.PicParam = r.GetField(QStringLiteral("@COVER@"));
}

void readPictures(const TFileProbe& probe, int rm, TMetaData& r) {
    if (probe.Id3v2().IsValid() && (rm == rmID3v2 || rm == rmAPE))
        for (const TEmbeddedArt& a : probe.Id3v2().Pictures()) r.AddPicture(a);
    const TApeTag& ape = probe.Ape();
    if (ape.FValid && !ape.FGain && rm == rmAPE && !ape.Pictures.isEmpty()) r.Pictures = ape.Pictures;
    // A format's own pictures take the place of those of the head and tail tags.
    const TFormatParser* parser = probe.Parser();
    if (parser && parser->IsValid() && parser->HasOwnTag()) {
        const QList<TEmbeddedArt> own = parser->OwnPictures();
        if (!own.isEmpty()) r.Pictures = own;
    }
}

void readTagSummary(const TFileProbe& probe, TMetaData& r) {
    auto& t = r.TagList;
    t = {};
    const QString none = QStringLiteral(" NONE ");
    const TId3v1Tag& v1 = probe.Id3v1();
    const TId3v2Tag& v2 = probe.Id3v2();
    const TApeTag& ape = probe.Ape();
    const TFormatParser* parser = probe.Parser();
    if (parser && parser->IsValid() && probe.Kind()->OwnTag != TOwnTag::None) {
        t[0] = parser->HasOwnTag() ? QString::fromLatin1(probe.Kind()->OwnTagName) : none;
    } else if (v1.Ok() || v2.IsValid() || ape.FValid) {
        if (ape.FValid)
            t[2] = (ape.FVersion == 2000 ? QStringLiteral(" APEv2") : QStringLiteral(" APEv1")) +
                   (ape.FGain ? QStringLiteral("~rg") : QString());
        if (v1.Ok()) t[0] = v1.v1() ? QStringLiteral(" ID3v1 ") : QStringLiteral(" ID3v1.1 ");
        if (v2.IsValid()) {
            t[1] = QStringLiteral(" ID3v2.") + QString::number(v2.Version());
            if (!v2.UnicodeName().isEmpty()) t[1] += QLatin1Char('@') + v2.UnicodeName();
            t[1] += QLatin1Char(' ');
        }
    } else {
        t[0] = none;
    }
    QString v = t[0].trimmed();
    if (!t[1].isEmpty()) v += QLatin1Char(' ') + t[1].trimmed();
    if (!t[2].isEmpty()) v += QLatin1Char(' ') + t[2].trimmed();
    if (!v2.UnicodeName().isEmpty()) v.remove(QLatin1Char('@') + v2.UnicodeName());
    v.replace(QStringLiteral("1 ID3v2"), QStringLiteral("1+2"));
    r.Tagver = v.trimmed().toLower();
}

} // namespace

int ReadMode() {
    return gReadMode.load();
}

void SetReadMode(int mode) {
    if (mode >= rmID3v1 && mode <= rmAPE) gReadMode.store(mode);
}

int ReadModeFromName(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("id3v1")) return rmID3v1;
    if (n == QLatin1String("id3v2")) return rmID3v2;
    if (n == QLatin1String("ape")) return rmAPE;
    return -1;
}

TMetaData ReadMetaData(const QString& fn, int /*mode*/, bool nopix) {
    TMetaData r;
    if (fn.isEmpty()) return r;
    const int rm = ReadMode();
    const QString band = ServiceOptions().VorbisBand;

    TFileProbe probe;
    probe.LoadFromFile(fn);
    r.Name = fn;
    r.Size = probe.FileSize();
    r.Date = probe.Date();
    r._tag = quint8(rm + 1);
    if (probe.FileSize() < 0) return r;

    readProperties(probe, r);
    readFields(probe, rm, band, r);
    readCoverSummary(probe, r);
    if (!nopix) readPictures(probe, rm, r);
    readTagSummary(probe, r);
    return r;
}
