#include "service/ReadMetaData.h"

#include "model/DisplayFormat.h"
#include "model/FileKinds.h"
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

QString ratio(double r) {
    return QString::asprintf("%.2f", r);
}

qint32 roundKbps(double bitsPerSecond) {
    return qint32(std::lround(bitsPerSecond / 1000.0));
}

// Audio properties of the kind's parser and the info text; false when it found no stream.
bool readProperties(const TFileProbe& mi, const QString& kind, TMetaData& r) {
    QString head, line2;
    auto commonHead = [&r](bool ogg = false) {
        return FormatSize(r.Size) + QLatin1Char(' ') +
               FormatDuration(qint32(qMin<qint64>(r.Time, INT32_MAX))) + QStringLiteral(" (") +
               QString::number(r.Time / 1000) + (ogg ? QStringLiteral(" sec.)  ") : QStringLiteral(" sec.)"));
    };
    auto channels = [](int n) { return QString::number(n) + QStringLiteral(" channels"); };
    if (kind == QLatin1String("mp3")) {
        const TMpegStream& m = mi.fMpg;
        if (!m.GetValid()) return false;
        r.Samplerate = m.GetSampleRate();
        r.Time = m.GetDuration();
        r.Bitrate = m.GetBitRate();
        if (m.GetisVBR()) r.Vbr = QStringLiteral("v ");
        r.Mode = m.GetChannelModeStr();
        r.Codec = m.GetVersionStr();
        r.Profile = m.GetVendor();
        head = commonHead() + QStringLiteral("  Offset: ") + QString::number(m.FFrame.Position) +
               QStringLiteral("  Codec: ") + r.Profile;
        line2 = r.Codec + QStringLiteral("  ") + QString::number(r.Samplerate) + QStringLiteral(" Hz  ") +
                r.Mode + QStringLiteral("  ") + QString::number(r.Bitrate) + QStringLiteral(" kbps") +
                (m.GetisVBR() ? QStringLiteral(" (VBR)") : QString());
    } else if (kind == QLatin1String("mpp")) {
        const TMusepackStream& m = mi.fMpp;
        if (!m.FValid) return false;
        const QString version =
            m.FStreamVersion == 71 ? QStringLiteral("7.1") : QString::number(m.FStreamVersion);
        r.Samplerate = m.FSampleRate;
        r.Time = m.FDuration;
        r.Bitrate = m.FBitRate;
        r.Mode = m.FChannelMode;
        r.Codec = QStringLiteral("Musepack SV") + version;
        r.Profile = m.FProfile;
        head = commonHead() + QStringLiteral("  Profile: ") + r.Profile;
        line2 = r.Codec + QStringLiteral("  ") + QString::number(r.Samplerate) + QStringLiteral(" Hz  ") +
                r.Mode + QStringLiteral("  ") + QString::number(r.Bitrate) + QStringLiteral(" kbps");
    } else if (kind == QLatin1String("ape")) {
        const TMonkeyStream& m = mi.fMon;
        if (!m.FValid) return false;
        r.Samplerate = m.FSampleRate;
        r.Time = m.FDuration;
        r.Bitrate = qint32(m.FBitrate);
        r.Mode = m.GetChannelMode();
        r.Codec = QStringLiteral("Monkey") + m.FVersionStr;
        r.Profile = m.FCompressionModeStr;
        head = commonHead() + QStringLiteral("  Profile: ") + r.Profile;
        line2 = QStringLiteral("Monkey ") + m.FVersionStr + QStringLiteral("  ") +
                QString::number(r.Samplerate) + QStringLiteral(" Hz  ") + r.Mode + QStringLiteral("  ") +
                QString::number(r.Bitrate) + QStringLiteral(" kbps  Ratio: ") + ratio(m.GetRatio()) +
                QLatin1Char('%');
    } else if (kind == QLatin1String("aac")) {
        const TAacStream& m = mi.fAac;
        if (!m.GetValid()) return false;
        r.Samplerate = m.FSampleRate;
        r.Time = m.GetDuration();
        r.Bitrate = roundKbps(double(m.FBitRate));
        if (m.GetBitRateType() == QLatin1String("VBR")) r.Vbr = QStringLiteral("v");
        r.Mode = channels(m.FChannels);
        r.Codec = QStringLiteral("AAC ") + m.GetMPEGVersion();
        r.Profile = m.GetProfile();
        head = commonHead() + QStringLiteral("  Profile: ") + r.Profile;
        line2 = QStringLiteral("AAC ") + m.GetMPEGVersion() + QLatin1Char(' ') + m.GetHeaderType() +
                QStringLiteral("  ") + QString::number(r.Samplerate) + QStringLiteral(" Hz  Mode: ") +
                QString::number(m.FChannels) + QStringLiteral("  ") + QString::number(r.Bitrate) +
                QStringLiteral(" kbps (") + m.GetBitRateType() + QLatin1Char(')');
    } else if (kind == QLatin1String("ogg")) {
        const TOggFile& m = mi.fOgg;
        if (!m.GetValid()) return false;
        r.Samplerate = qint32(m.SampleRate());
        r.Time = m.GetDuration();
        r.Bitrate = m.GetBitRate();
        r.Mode = channels(m.Channels());
        r.Codec = m.isSpeex  ? QStringLiteral("Speex")
                  : m.isOpus ? QStringLiteral("Opus")
                             : QStringLiteral("OGG Vorbis");
        r.Profile = m.Vendor();
        head = commonHead(true);
        line2 = r.Codec + QStringLiteral("  ") + QString::number(r.Samplerate) +
                QStringLiteral(" Hz  Channels: ") + QString::number(m.Channels()) + QStringLiteral("  ") +
                QString::number(r.Bitrate) + QStringLiteral(" kbps");
        if (!m.isSpeex && !m.isOpus)
            line2 +=
                QStringLiteral(" ,nominal ") + QString::number(m.BitRateNominal()) + QStringLiteral(" kbps");
    } else if (kind == QLatin1String("wv")) {
        const TWavPackStream& m = mi.fWv;
        if (!m.FValid) return false;
        r.Samplerate = m.FSampleRate;
        r.Time = m.FDuration;
        r.Bitrate = qint32(m.FBitrate);
        r.Mode = channels(m.FChannels);
        r.Codec = QStringLiteral("WavPack ") + QString::number(m.FVersion);
        r.Profile = m.FEncoder;
        head = commonHead() + QStringLiteral("  ") + r.Profile;
        line2 = r.Codec + QStringLiteral("  ") + QString::number(r.Samplerate) +
                QStringLiteral(" Hz  Channels: ") + QString::number(m.FChannels) + QStringLiteral("  ") +
                QString::number(r.Bitrate) + QStringLiteral(" kbps  Ratio: ") + ratio(m.GetRatio()) +
                QLatin1Char('%');
    } else if (kind == QLatin1String("flac")) {
        const TFlacFile& m = mi.fFlac;
        if (!m.GetValid()) return false;
        r.Samplerate = qint32(m.SampleRate());
        r.Time = m.GetDuration();
        r.Bitrate = m.Bitrate();
        r.Mode = channels(m.Channels());
        r.Codec = QStringLiteral("FLAC");
        head = commonHead();
        line2 = QStringLiteral("FLAC  ") + QString::number(r.Samplerate) + QStringLiteral(" Hz  Channels: ") +
                QString::number(m.Channels()) + QStringLiteral("  ") + QString::number(r.Bitrate) +
                QStringLiteral(" kbps  Ratio: ") + ratio(m.GetRatio()) + QLatin1Char('%');
    } else if (kind == QLatin1String("ofr")) {
        const TOptimFrogStream& m = mi.fOfr;
        if (!m.GetValid()) return false;
        r.Samplerate = m.GetSampleRate();
        r.Time = m.GetDuration();
        r.Bitrate = qint32(m.GetBitRate());
        r.Mode = m.GetChannelMode();
        r.Codec = QStringLiteral("OptimFROG");
        r.Profile = m.GetCompression();
        head = commonHead() + QStringLiteral("  Profile: ") + r.Profile;
        line2 = QStringLiteral("OptimFROG ") + m.GetVersion() + QStringLiteral("  ") +
                QString::number(r.Samplerate) + QStringLiteral(" Hz  ") + r.Mode + QStringLiteral("  ") +
                QString::number(r.Bitrate) + QStringLiteral(" kbps  Ratio: ") + ratio(m.GetRatio()) +
                QLatin1Char('%');
    } else if (kind == QLatin1String("tta")) {
        const TTtaStream& m = mi.fTta;
        if (!m.FValid) return false;
        r.Samplerate = m.FSampleRate;
        r.Time = m.FDuration;
        r.Bitrate = qint32(m.FBitrate);
        r.Mode = channels(m.FChannels);
        r.Codec = QStringLiteral("TrueAudio");
        head = commonHead();
        line2 = QStringLiteral("TrueAudio ") + QString::number(m.FAudioFormat) + QStringLiteral("  ") +
                QString::number(r.Samplerate) + QStringLiteral(" Hz  Channels: ") +
                QString::number(m.FChannels) + QStringLiteral("  ") + QString::number(r.Bitrate) +
                QStringLiteral(" kbps  Ratio: ") + ratio(m.GetRatio()) + QLatin1Char('%');
    } else if (kind == QLatin1String("wma")) {
        const TAsfFile& m = mi.fWma;
        if (!m.Valid() || m.Duration() <= 0) return false;
        r.Samplerate = m.SampleRate();
        r.Time = m.Duration();
        r.Bitrate = m.BitRate();
        r.Mode = channels(m.Channels());
        r.Codec = m.Version();
        head = commonHead();
        line2 = r.Codec + QStringLiteral("  ") + QString::number(r.Samplerate) +
                QStringLiteral(" Hz  Channels: ") + QString::number(m.Channels()) + QStringLiteral("  ") +
                QString::number(r.Bitrate) + QStringLiteral(" kbps  ");
    } else if (kind == QLatin1String("mp4")) {
        const TMp4File& m = mi.fMp4;
        if (!m.Valid()) return false;
        r.Samplerate = m.SampleRate();
        r.Time = m.Duration();
        r.Bitrate = m.BitRate();
        r.Mode = channels(m.Channels());
        r.Codec = m.VType();
        r.Profile = m.Version();
        head = commonHead() + QStringLiteral("  ") + r.Profile;
        line2 = r.Codec + QStringLiteral("  ") + QString::number(r.Samplerate) +
                QStringLiteral(" Hz  Channels: ") + QString::number(m.Channels()) + QStringLiteral("  ") +
                QString::number(r.Bitrate) + QStringLiteral(" kbps  ");
    } else {
        return false;
    }
    r._info = head + QLatin1Char('\r') + line2;
    return true;
}

void setCover(TMetaData& r, const QList<TEmbeddedArt>& pictures) {
    if (pictures.isEmpty()) return;
    r.SetField(QStringLiteral("@COVER@"),
               QString::number(pictures.first().GetSize()) + QLatin1Char('|') + pictures.first().Description);
}

void readFields(const TFileProbe& mi, int rm, const QString& band, TMetaData& r) {
    const bool v2 = mi.fID3v2.FValid;
    const bool apeText = mi.fAPE.FValid && !mi.fAPE.FGain;
    // a. ID3v1
    if (mi.fID3.Ok() && (rm == rmID3v1 || (rm == rmID3v2 && !v2) || (rm == rmAPE && !v2 && !apeText))) {
        r.SetField(QStringLiteral("TITLE"), mi.fID3.Title());
        r.SetField(QStringLiteral("ARTIST"), mi.fID3.Artist());
        r.SetField(QStringLiteral("ALBUM"), mi.fID3.Album());
        r.SetField(QStringLiteral("GENRE"), mi.fID3.Genre());
        r.SetField(QStringLiteral("YEAR"), mi.fID3.Year());
        r.SetField(QStringLiteral("COMMENT"), mi.fID3.Comment());
        if (mi.fID3.Track() != 0) r.SetField(QStringLiteral("TRACK"), QString::number(mi.fID3.Track()));
    }
    // b. ID3v2
    if (v2 && (rm == rmID3v2 || (rm == rmAPE && !apeText))) {
        r.utf = !mi.fID3v2.FUnicodeStr.isEmpty();
        for (const TId3v2TextItem& item : mi.fID3v2.TextFrames) {
            // User-defined text frames have no key of their own: their description names them.
            QString key = item.tag;
            if (!item.desc.isEmpty()) key = key.isEmpty() ? item.desc : key + QLatin1Char(' ') + item.desc;
            addField(r, key, item.value);
        }
        id3v2GenreRule(r);
    }
    // c. APE
    if (apeText && rm == rmAPE) {
        for (int i = 0; i < mi.fAPE.FCommentCount; ++i)
            addField(r, renamed(mi.fAPE.FieldID(i), kApeRenames), mi.fAPE.FieldValue(i));
        albumArtistRule(r, band);
    }
    // d. Ogg
    if (mi.fOgg.FValidMeta) {
        r.ClearFields();
        const TVorbisComments& v = mi.fOgg.Vorbis();
        for (int i = 0; i < v.Count(); ++i) {
            const QString key = renamed(v.FieldID(i), kVorbisRenames);
            if (key == QLatin1String("METADATA_BLOCK_PICTURE") || key == QLatin1String("COVERART") ||
                key == QLatin1String("COVERARTMIME"))
                continue;
            addField(r, key, v.FieldValue(i));
        }
        albumArtistRule(r, band);
    }
    // e. FLAC
    if (mi.fFlac.FValidMeta) {
        r.ClearFields();
        const TVorbisComments& v = mi.fFlac.Vorbis();
        for (int i = 0; i < v.Count(); ++i)
            addField(r, renamed(v.FieldID(i), kVorbisRenames), v.FieldValue(i));
        albumArtistRule(r, band);
    }
    // f. MP4
    if (mi.fMp4.ValidMeta()) {
        for (int i = 0; i < mi.fMp4.GetTagExCount(); ++i)
            addField(r, mi.fMp4.FieldID(i), mi.fMp4.FieldValue(i));
        if (r.GetField(QStringLiteral("GENRE")).isEmpty()) {
            const int n = r.GetField(QStringLiteral("_GENRE")).toInt();
            if (n >= 1 && n <= 148) r.SetField(QStringLiteral("GENRE"), GenreName(n - 1));
        }
        const QString media = r.GetField(QStringLiteral("MEDIATYPE"));
        if (!media.isEmpty()) r.SetField(QStringLiteral("MEDIATYPE"), mediaTypeName(media));
    }
    // g. WMA
    if (mi.fWma.ValidMeta()) {
        for (const char* key : {"TITLE", "ARTIST", "COPYRIGHT", "COMMENT", "RATING"})
            r.SetField(QLatin1String(key), mi.fWma.GetField(QLatin1String(key)));
        for (const TAsfAttribute& a : mi.fWma.TagList()) {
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
    // h, i.
    if (!r.GetField(QStringLiteral("COMPILATION")).isEmpty())
        r.SetField(QStringLiteral("COMPILATION"), QStringLiteral("1"));
    splitTotals(r, QStringLiteral("DISC"), QStringLiteral("TOTALDISCS"));
    splitTotals(r, QStringLiteral("TRACK"), QStringLiteral("TOTALTRACKS"));
}

void readCoverSummary(const TFileProbe& mi, TMetaData& r) {
    setCover(r, mi.fFlac.Pictures);
    setCover(r, mi.fMp4.Pictures);
    setCover(r, mi.fWma.Pictures);
    setCover(r, mi.fAPE.Pictures);
    setCover(r, mi.fID3v2.Pictures);
    if (mi.fOgg.FValidMeta) {
        for (const char* key : {"COVERART", "METADATA_BLOCK_PICTURE"}) {
            const QString v = mi.fOgg.Vorbis().GetField(QLatin1String(key));
            if (!v.isEmpty())
                r.SetField(QStringLiteral("@COVER@"), QString::number(v.size()) + QLatin1Char('|'));
        }
    }
    r.PicParam = r.GetField(QStringLiteral("@COVER@"));
}

void readPictures(const TFileProbe& mi, int rm, TMetaData& r) {
    if (mi.fID3v2.FValid && (rm == rmID3v2 || rm == rmAPE))
        for (const TEmbeddedArt& a : mi.fID3v2.Pictures) r.AddPicture(a.CreateCopy());
    if (mi.fAPE.FValid && !mi.fAPE.FGain && rm == rmAPE && !mi.fAPE.Pictures.isEmpty()) {
        r.ClearPictures();
        for (const TEmbeddedArt& a : mi.fAPE.Pictures) r.AddPicture(a.CreateCopy());
    }
    if (mi.fWma.ValidMeta())
        for (const TEmbeddedArt& a : mi.fWma.Pictures) r.AddPicture(a.CreateCopy());
    if (mi.fFlac.GetValid() && !mi.fFlac.Pictures.isEmpty()) {
        r.ClearPictures();
        for (const TEmbeddedArt& a : mi.fFlac.Pictures) r.AddPicture(a.CreateCopy());
    }
    if (mi.fOgg.FValidMeta) {
        const TVorbisComments& v = mi.fOgg.Vorbis();
        const QString cover = v.GetField(QStringLiteral("COVERART"));
        if (!cover.isEmpty()) {
            TEmbeddedArt art;
            art.MIME = v.GetField(QStringLiteral("COVERARTMIME"));
            art.PData = QByteArray::fromBase64(cover.toLatin1());
            if (art.HasData()) r.AddPicture(art);
        }
        const QString block = v.GetField(QStringLiteral("METADATA_BLOCK_PICTURE"));
        if (!block.isEmpty()) {
            TEmbeddedArt art;
            if (FlacPictureFromBytes(QByteArray::fromBase64(block.toLatin1()), art) && art.HasData())
                r.AddPicture(art);
        }
    }
    if (mi.fMp4.ValidMeta())
        for (const TEmbeddedArt& a : mi.fMp4.Pictures) r.AddPicture(a.CreateCopy());
}

void readTagSummary(const TFileProbe& mi, TMetaData& r) {
    auto& t = r.TagList;
    t = {};
    const QString none = QStringLiteral(" NONE ");
    if (mi.fMp4.Valid()) {
        t[0] = mi.fMp4.ValidMeta() ? QStringLiteral(" MP4 ") : none;
    } else if (mi.fWma.Valid()) {
        t[0] = mi.fWma.ValidMeta() ? QStringLiteral(" WMA ") : none;
    } else if (mi.fOgg.GetValid()) {
        t[0] = mi.fOgg.FValidMeta ? QStringLiteral(" VORBIS ") : none;
    } else if (mi.fFlac.GetValid()) {
        t[0] = mi.fFlac.FValidMeta ? QStringLiteral(" VORBIS ") : none;
    } else if (mi.fID3.Ok() || mi.fID3v2.FValid || mi.fAPE.FValid) {
        if (mi.fAPE.FValid)
            t[2] = (mi.fAPE.FVersion == 2000 ? QStringLiteral(" APEv2") : QStringLiteral(" APEv1")) +
                   (mi.fAPE.FGain ? QStringLiteral("~rg") : QString());
        if (mi.fID3.Ok()) t[0] = mi.fID3.v1() ? QStringLiteral(" ID3v1 ") : QStringLiteral(" ID3v1.1 ");
        if (mi.fID3v2.FValid) {
            t[1] = QLatin1Char(' ') + mi.fID3v2.Version();
            if (!mi.fID3v2.FUnicodeStr.isEmpty()) t[1] += QLatin1Char('@') + mi.fID3v2.FUnicodeStr;
            t[1] += QLatin1Char(' ');
        }
    } else {
        t[0] = none;
    }
    QString v = t[0].trimmed();
    if (!t[1].isEmpty()) v += QLatin1Char(' ') + t[1].trimmed();
    if (!t[2].isEmpty()) v += QLatin1Char(' ') + t[2].trimmed();
    if (!mi.fID3v2.FUnicodeStr.isEmpty()) v.remove(QLatin1Char('@') + mi.fID3v2.FUnicodeStr);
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

    TFileProbe mi;
    mi.LoadFromFile(fn);
    const QString kind = FileKind(fn);
    r.Name = fn;
    r.Size = mi.fFileSize;
    r.Date = mi.fDate;
    r._tag = quint8(rm + 1);
    if (mi.fFileSize < 0) return r;

    readProperties(mi, kind, r);
    readFields(mi, rm, band, r);
    readCoverSummary(mi, r);
    if (!nopix) readPictures(mi, rm, r);
    readTagSummary(mi, r);
    return r;
}
