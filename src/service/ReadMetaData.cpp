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

// Native names of Vorbis comments that map onto other record keys.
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
    r.Info = p->Info;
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
    const bool hasV2 = v2.FValid;
    const bool apeText = ape.IsValid() && !ape.IsGainOnly();
    if (v1.IsValid() && (rm == rmID3v1 || (rm == rmID3v2 && !hasV2) || (rm == rmAPE && !hasV2 && !apeText))) {
        for (const TTagField& f : v1.Fields()) r.SetField(f.id, f.value);
    }
    if (hasV2 && (rm == rmID3v2 || (rm == rmAPE && !apeText))) {
        r.UnicodeTags = !v2.FUnicodeStr.isEmpty();
        for (const TId3v2TextItem& item : v2.TextFrames) {
            // User-defined text frames have no key of their own: their description names them.
            QString key = item.tag;
            if (!item.desc.isEmpty()) key = key.isEmpty() ? item.desc : key + QLatin1Char(' ') + item.desc;
            addField(r, key, item.value);
        }
        id3v2GenreRule(r);
    }
    if (apeText && rm == rmAPE) {
        // Several values of one key read as one text, joined with "/".
        for (const TTagField& f : ape.Fields()) {
            const QString had = r.GetField(f.id);
            r.SetField(f.id, had.isEmpty() ? f.value : had + QLatin1Char('/') + f.value);
        }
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

// The container's own fields: genre numbers and media types come named, totals split off.
void readContainerFields(const TTagContainer& tag, TMetaData& r) {
    for (const TTagField& f : tag.Fields()) addField(r, f.id, f.value);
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
        readContainerFields(probe.As<TMp4File>()->Tag(), r);
        break;
    case TOwnTag::Asf:
        readContainerFields(probe.As<TAsfFile>()->Tag(), r);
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
    setCover(r, probe.Ape().Pictures());
    setCover(r, probe.Id3v2().Pictures);
    if (const TOggFile* ogg = probe.As<TOggFile>(); ogg && ogg->HasOwnTag()) {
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
    if (probe.Id3v2().FValid && (rm == rmID3v2 || rm == rmAPE))
        for (const TEmbeddedArt& a : probe.Id3v2().Pictures) r.AddPicture(a);
    const TApeTag& ape = probe.Ape();
    if (ape.IsValid() && !ape.IsGainOnly() && rm == rmAPE && !ape.Pictures().isEmpty())
        r.Pictures = ape.Pictures();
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
    } else if (v1.IsValid() || v2.FValid || ape.IsValid()) {
        if (ape.IsValid())
            t[2] = (ape.Version() == 2000 ? QStringLiteral(" APEv2") : QStringLiteral(" APEv1")) +
                   (ape.IsGainOnly() ? QStringLiteral("~rg") : QString());
        if (v1.IsValid()) t[0] = v1.IsV11() ? QStringLiteral(" ID3v1.1 ") : QStringLiteral(" ID3v1 ");
        if (v2.FValid) {
            t[1] = QLatin1Char(' ') + v2.Version();
            if (!v2.FUnicodeStr.isEmpty()) t[1] += QLatin1Char('@') + v2.FUnicodeStr;
            t[1] += QLatin1Char(' ');
        }
    } else {
        t[0] = none;
    }
    QString v = t[0].trimmed();
    if (!t[1].isEmpty()) v += QLatin1Char(' ') + t[1].trimmed();
    if (!t[2].isEmpty()) v += QLatin1Char(' ') + t[2].trimmed();
    if (!v2.FUnicodeStr.isEmpty()) v.remove(QLatin1Char('@') + v2.FUnicodeStr);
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

TMetaData ReadMetaData(const QString& fn, bool withPictures) {
    TMetaData r;
    if (fn.isEmpty()) return r;
    const int rm = ReadMode();
    const QString band = ServiceOptions().VorbisBand;

    TFileProbe probe;
    probe.LoadFromFile(fn);
    r.Name = fn;
    r.Size = probe.FileSize();
    r.Date = probe.Date();
    r.Placeholder = false;
    r.ReadMode = qint8(rm);
    if (probe.FileSize() < 0) return r;

    readProperties(probe, r);
    readFields(probe, rm, band, r);
    readCoverSummary(probe, r);
    if (withPictures) readPictures(probe, rm, r);
    readTagSummary(probe, r);
    return r;
}
