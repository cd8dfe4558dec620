#include "formats/asf/AsfFile.h"

#include "model/ByteReader.h"
#include "model/FileRewrite.h"

#include <QFile>
#include <QIODevice>
#include <array>
#include <utility>

namespace {

// A GUID in its text form to the 16 bytes the file holds: the first three groups are
// stored little-endian, the last two as written.
QByteArray guid(const char* text) {
    QByteArray hex = QByteArray(text).replace('-', "");
    QByteArray raw = QByteArray::fromHex(hex);
    if (raw.size() != 16) return QByteArray(16, '\0');
    QByteArray out = raw;
    for (int i = 0; i < 4; ++i) out[i] = raw[3 - i];
    out[4] = raw[5];
    out[5] = raw[4];
    out[6] = raw[7];
    out[7] = raw[6];
    return out;
}

const QByteArray& kHeaderGuid() {
    static const QByteArray g = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
    return g;
}
const QByteArray& kFilePropertiesGuid() {
    static const QByteArray g = guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
    return g;
}
const QByteArray& kStreamPropertiesGuid() {
    static const QByteArray g = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
    return g;
}
const QByteArray& kAudioMediaGuid() {
    static const QByteArray g = guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
    return g;
}
const QByteArray& kCodecListGuid() {
    static const QByteArray g = guid("86D15240-311D-11D0-A3A4-00A0C90348F6");
    return g;
}
const QByteArray& kContentDescriptionGuid() {
    static const QByteArray g = guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
    return g;
}
const QByteArray& kExtendedContentGuid() {
    static const QByteArray g = guid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
    return g;
}
const QByteArray& kMetadataGuid() {
    static const QByteArray g = guid("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
    return g;
}
const QByteArray& kDataGuid() {
    static const QByteArray g = guid("75B22636-668E-11CF-A6D9-00AA0062CE6C");
    return g;
}

constexpr qint64 kObjectHeader = 24; // GUID and 64-bit size
constexpr qint64 kPreamble = 30;     // header object: GUID, size, count, two reserved bytes
constexpr int kMaxValueBytes = 0xFFFF;

// ASF attribute names and the field names they stand for.
constexpr std::array<std::pair<const char*, const char*>, 47> kFieldTable{{
    {"WM/AlbumArtist", "ALBUMARTIST"},
    {"WM/AlbumSortOrder", "ALBUMSORTORDER"},
    {"WM/AlbumTitle", "ALBUM"},
    {"WM/ArtistSortOrder", "ARTISTSORT"},
    {"WM/AudioFileURL", "WWWFILE"},
    {"WM/AudioSourceURL", "WWWSOURCE"},
    {"WM/AuthorURL", "WWWARTIST"},
    {"WM/BeatsPerMinute", "BPM"},
    {"WM/Binary", "_BIN"},
    {"WM/Comments", "_COMMENT"},
    {"WM/Composer", "COMPOSER"},
    {"WM/Conductor", "CONDUCTOR"},
    {"WM/ContentGroupDescription", "CONTENTGROUP"},
    {"WM/EncodedBy", "ENCODEDBY"},
    {"WM/EncodingSettings", "ENCODERSETTINGS"},
    {"WM/EncodingTime", "ENCODINGTIME"},
    {"WM/Genre", "GENRE"},
    {"WM/InitialKey", "INITIALKEY"},
    {"WM/ISRC", "ISRC"},
    {"WM/Language", "LANGUAGE"},
    {"WM/Lyrics", "LYRICS"},
    {"WM/Lyrics_Synchronised", "SYNCLYRICS"},
    {"WM/MCDI", "MCDI"},
    {"WM/ModifiedBy", "REMIXEDBY"},
    {"WM/Mood", "MOOD"},
    {"WM/OriginalAlbumTitle", "ORIGALBUM"},
    {"WM/OriginalArtist", "ORIGARTIST"},
    {"WM/OriginalFilename", "ORIGFILENAME"},
    {"WM/OriginalLyricist", "ORIGLYRICIST"},
    {"WM/OriginalReleaseYear", "ORIGYEAR"},
    {"WM/PartOfSet", "DISC"},
    {"WM/Picture", "_PICTURE"},
    {"WM/PlaylistDelay", "PLAYLISTDELAY"},
    {"WM/Publisher", "PUBLISHER"},
    {"WM/RadioStationName", "RADIOSTATION"},
    {"WM/RadioStationOwner", "RADIOOWNER"},
    {"WM/SetSubTitle", "SETSUBTITLE"},
    {"WM/SharedUserRating", "RATING"},
    {"WM/SubTitle", "SUBTITLE"},
    {"WM/Text", "TEXT"},
    {"WM/TitleSortOrder", "TITLESORT"},
    {"WM/Track", "TRACK"},
    {"WM/TrackNumber", "_TRACK"},
    {"WM/UniqueFileIdentifier", "UFID"},
    {"WM/UserWebURL", "WWW"},
    {"WM/Writer", "LYRICIST"},
    {"WM/Year", "YEAR"},
}};

const QString kPictureName = QStringLiteral("WM/Picture");
const QString kTrackNumberName = QStringLiteral("WM/TrackNumber");

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isSdkAttribute(const QString& name) {
    return sameName(name, QStringLiteral("WMFSDKVersion")) || sameName(name, QStringLiteral("WMFSDKNeeded"));
}

// UTF-16LE bytes to text, ending at the first zero character.
QString utf16Text(const QByteArray& bytes) {
    const qsizetype units = bytes.size() / 2;
    QString s;
    s.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = char16_t(quint8(bytes[2 * i]) | (quint8(bytes[2 * i + 1]) << 8));
        if (c == 0) break;
        s.append(QChar(c));
    }
    return s;
}

// Reads UTF-16LE units up to and including a zero unit (or the end of the range).
QString utf16ZString(TByteReader& r) {
    QString s;
    while (r.has(2)) {
        const quint16 c = r.u16le();
        if (c == 0) break;
        s.append(QChar(char16_t(c)));
    }
    return s;
}

// At most maxChars characters, never ending inside a surrogate pair.
QString cutText(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars) return text;
    qsizetype n = maxChars;
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

QByteArray utf16Bytes(const QString& text, bool terminator) {
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    if (terminator) out.append(2, '\0');
    return out;
}

void patchU64le(QByteArray& data, qsizetype at, quint64 v) {
    for (int i = 0; i < 8; ++i) data[at + i] = char((v >> (8 * i)) & 0xFF);
}
void patchU32le(QByteArray& data, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i) data[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Raw bytes of a number or boolean type from its text; false when the text does not fit.
bool encodeNumber(quint16 type, const QString& text, QByteArray& out) {
    const QString t = text.trimmed();
    TByteWriter w;
    bool ok = false;
    switch (type) {
    case TAsfAttribute::Bool: {
        quint32 v = 0;
        if (sameName(t, QStringLiteral("true"))) {
            v = 1;
            ok = true;
        } else if (sameName(t, QStringLiteral("false"))) {
            ok = true;
        } else {
            v = t.toUInt(&ok) != 0 ? 1 : 0;
        }
        w.u32le(v);
        break;
    }
    case TAsfAttribute::QWord:
        w.u64le(t.toULongLong(&ok));
        break;
    case TAsfAttribute::Word: {
        const uint v = t.toUInt(&ok);
        ok = ok && v <= 0xFFFF;
        w.u16le(quint16(v));
        break;
    }
    default:
        return false;
    }
    if (!ok) return false;
    out = w.data();
    return true;
}

// Decimal text of a number or boolean value as it is stored.
QString decodeNumber(quint16 type, const QByteArray& bytes) {
    TByteReader r(bytes);
    switch (type) {
    case TAsfAttribute::Bool:
        if (bytes.size() >= 4) return QString::number(r.u32le() != 0 ? 1 : 0);
        if (bytes.size() >= 2) return QString::number(r.u16le() != 0 ? 1 : 0);
        break;
    case TAsfAttribute::DWord:
        if (bytes.size() >= 4) return QString::number(r.u32le());
        break;
    case TAsfAttribute::QWord:
        if (bytes.size() >= 8) return QString::number(r.u64le());
        break;
    case TAsfAttribute::Word:
        if (bytes.size() >= 2) return QString::number(r.u16le());
        break;
    default:
        break;
    }
    return {};
}

// Gives an attribute a new value of the requested type; types that cannot hold the text
// (raw bytes, or a number type with a non-number) become text.
void assignValue(TAsfAttribute& a, const QString& value, quint16 type) {
    a.Value = value;
    a.BinBuff.clear();
    if (value.isEmpty()) {
        a.ExAttributeType = type;
        return;
    }
    if (type == TAsfAttribute::Text || type == TAsfAttribute::DWord) {
        bool ok = true;
        if (type == TAsfAttribute::DWord) value.trimmed().toUInt(&ok);
        a.ExAttributeType = ok ? type : quint16(TAsfAttribute::Text);
        return;
    }
    QByteArray raw;
    if (encodeNumber(type, value, raw)) {
        a.ExAttributeType = type;
        a.BinBuff = raw;
    } else {
        a.ExAttributeType = TAsfAttribute::Text;
    }
}

// The Extended Content Description attributes some writers add beside the Content
// Description strings; they are kept in step with those strings.
QString duplicateNameOf(const QString& field) {
    if (field == QLatin1String("TITLE")) return QStringLiteral("Title");
    if (field == QLatin1String("ARTIST")) return QStringLiteral("Author");
    if (field == QLatin1String("COPYRIGHT")) return QStringLiteral("Copyright");
    if (field == QLatin1String("COMMENT")) return QStringLiteral("Description");
    if (field == QLatin1String("RATING")) return QStringLiteral("Rating");
    return {};
}

QString codecNameOfFormatTag(quint16 tag) {
    switch (tag) {
    case 0x000A:
        return QStringLiteral("WMA Voice");
    case 0x0160:
        return QStringLiteral("WMA v1");
    case 0x0161:
        return QStringLiteral("WMA v2");
    case 0x0162:
        return QStringLiteral("WMA Pro");
    case 0x0163:
        return QStringLiteral("WMA Lossless");
    default:
        return {};
    }
}

QByteArray pictureValue(const TEmbeddedArt& art) {
    TByteWriter w;
    w.u8(art.PType >= 0 && art.PType <= 255 ? quint8(art.PType) : 0);
    w.u32le(quint32(art.PData.size()));
    w.bytes(utf16Bytes(cutText(art.MIME, 64), true));
    w.bytes(utf16Bytes(cutText(art.Description, TAsfFile::kMaxPictureDescription), true));
    w.bytes(art.PData);
    return w.data();
}

} // namespace

TAsfFile::TAsfFile() {
    ResetData(false);
}

QString TAsfFile::FieldOfAsfName(const QString& asfName) {
    for (const auto& [asf, field] : kFieldTable)
        if (sameName(asfName, QLatin1String(asf))) return QLatin1String(field);
    return {};
}

QString TAsfFile::AsfNameOfField(const QString& field) {
    for (const auto& [asf, f] : kFieldTable)
        if (sameName(field, QLatin1String(f))) return QLatin1String(asf);
    return {};
}

void TAsfFile::ResetData(bool keepSdkAttributes) {
    if (keepSdkAttributes) {
        QList<TAsfAttribute> kept;
        for (const TAsfAttribute& a : std::as_const(FTagList))
            if (isSdkAttribute(a.Name)) kept.append(a);
        FTagList = kept;
    } else {
        FTagList.clear();
    }
    FWMAHeader = TAsfHeader();
    FFileSize = 0;
    FValid = false;
    FValidMeta = false;
    FVersion.clear();
    FChannels = 0;
    FDuration = 0;
    FBitRate = 0;
    FSampleRate = 0;
    FTagSize = 0;
    FMaxBitRate = 0;
    FFormatTag = 0;
    FHaveCodecName = false;
    xArtist.clear();
    xCopyRight.clear();
    xTitle.clear();
    xComment.clear();
    xRating.clear();
    Pictures.clear();
    PictureCount = 0;
    PictureUpdated = false;
}

bool TAsfFile::ReadFromFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ResetData(false);
        return false;
    }
    return Locate(f);
}

bool TAsfFile::Locate(QIODevice& Source) {
    // A fresh read starts from nothing: attributes of an earlier file must not survive.
    ResetData(false);
    if (!Source.isOpen() || !Source.isReadable() || Source.isSequential()) return false;
    FFileSize = Source.size();
    if (!Source.seek(0)) return false;
    QByteArray header = Source.read(kPreamble);
    if (header.size() < kPreamble) return false;
    TByteReader pre(header);
    FWMAHeader.ID = pre.bytes(16);
    FWMAHeader.HeadSize = pre.u64le();
    FWMAHeader.CountObject = pre.u32le();
    FWMAHeader.Reserved[0] = pre.u8();
    FWMAHeader.Reserved[1] = pre.u8();
    if (FWMAHeader.ID != kHeaderGuid()) return false;
    if (FWMAHeader.HeadSize < quint64(kPreamble)) return false;

    // Never read (or allocate) past the end of the file, whatever the header claims.
    const qint64 headLen = qint64(std::min<quint64>(FWMAHeader.HeadSize, quint64(FFileSize)));
    header += Source.read(headLen - kPreamble);
    if (header.size() != headLen) return false;

    bool metadataObject = false;
    qint64 pos = kPreamble;
    for (quint32 i = 0; i < FWMAHeader.CountObject && header.size() - pos >= kObjectHeader; ++i) {
        TByteReader r(header, pos, kObjectHeader);
        const QByteArray id = r.bytes(16);
        const quint64 size = r.u64le();
        // Every object must fit inside the header; a smaller size would not move forward.
        if (size < quint64(kObjectHeader) || size > quint64(header.size() - pos)) break;
        const qint64 objSize = qint64(size);
        if (id == kFilePropertiesGuid())
            ParseFileProperties(header, pos, objSize);
        else if (id == kStreamPropertiesGuid())
            ParseStreamProperties(header, pos, objSize);
        else if (id == kCodecListGuid())
            ParseCodecList(header, pos, objSize);
        else if (id == kContentDescriptionGuid())
            ParseContentDescription(header, pos, objSize);
        else if (id == kExtendedContentGuid())
            ParseExtendedContent(header, pos, objSize);
        else if (id == kMetadataGuid())
            metadataObject = true;
        pos += objSize;
    }

    if (!FHaveCodecName) FVersion = codecNameOfFormatTag(FFormatTag);
    if (metadataObject) FVersion += QStringLiteral("meta+");
    FBitRate = qint32(FMaxBitRate / 1000);
    FValid = FMaxBitRate != 0 && FChannels != 0 && FSampleRate >= 8000 && FSampleRate <= 96000 &&
             FBitRate > 0 && FBitRate < 400000;
    FValidMeta = FTagList.size() > 1;
    return true;
}

void TAsfFile::ParseFileProperties(const QByteArray& header, qint64 start, qint64 size) {
    TByteReader r(header, start, size);
    r.skip(kObjectHeader + 16); // object header, file ID
    r.u64le();                  // file size
    r.skip(16);                 // creation date, data packets count
    const quint64 playDuration = r.u64le();
    r.skip(8); // send duration
    const quint64 preroll = r.u64le();
    r.skip(12); // flags, minimum and maximum data packet size
    const quint32 maxBitRate = r.u32le();
    if (!r.ok()) return;
    // Play duration counts 100-ns units and includes the preroll (milliseconds).
    const quint64 ms = playDuration / 10000 + (playDuration % 10000 >= 5000 ? 1 : 0);
    FDuration = ms > preroll ? qint64(std::min<quint64>(ms - preroll, quint64(INT64_MAX))) : 0;
    FMaxBitRate = maxBitRate;
}

void TAsfFile::ParseStreamProperties(const QByteArray& header, qint64 start, qint64 size) {
    if (FChannels != 0) return; // the first audio stream describes the file
    TByteReader r(header, start, size);
    r.skip(kObjectHeader);
    if (r.bytes(16) != kAudioMediaGuid()) return;
    r.skip(38); // error correction type, time offset, data lengths, flags, reserved
    const quint16 formatTag = r.u16le();
    const quint16 channels = r.u16le();
    const quint32 sampleRate = r.u32le();
    r.u32le(); // average bytes per second
    if (!r.ok()) return;
    FFormatTag = formatTag;
    FChannels = qint16(std::min<quint16>(channels, 0x7FFF));
    FSampleRate = qint32(std::min<quint32>(sampleRate, 0x7FFFFFFF));
}

void TAsfFile::ParseCodecList(const QByteArray& header, qint64 start, qint64 size) {
    if (FHaveCodecName) return;
    TByteReader r(header, start, size);
    r.skip(kObjectHeader + 16); // object header, reserved GUID
    const quint32 count = r.u32le();
    QString first;
    bool haveFirst = false;
    for (quint32 i = 0; i < count && r.ok() && !r.atEnd(); ++i) {
        const quint16 type = r.u16le();
        const quint16 nameChars = r.u16le();
        const QString name = utf16Text(r.bytes(qsizetype(nameChars) * 2));
        r.skip(qsizetype(r.u16le()) * 2); // description
        r.skip(r.u16le());                // codec information
        if (!r.ok()) break;
        if (!haveFirst) {
            first = name;
            haveFirst = true;
        }
        if (type == 2) { // audio codec
            first = name;
            break;
        }
    }
    if (!haveFirst) return;
    FVersion = first.trimmed().replace(QStringLiteral("Windows Media Audio"), QStringLiteral("WMA"));
    FHaveCodecName = true;
}

void TAsfFile::ParseContentDescription(const QByteArray& header, qint64 start, qint64 size) {
    TByteReader r(header, start, size);
    r.skip(kObjectHeader);
    quint16 lengths[5];
    for (quint16& l : lengths) l = r.u16le();
    if (!r.ok()) return;
    QString* targets[5] = {&xTitle, &xArtist, &xCopyRight, &xComment, &xRating};
    for (int i = 0; i < 5; ++i) {
        const qsizetype take =
            std::min<qsizetype>({qsizetype(lengths[i]), kMaxDescriptionBytes, r.remaining()});
        *targets[i] = utf16Text(r.bytes(take));
        r.skip(std::min<qsizetype>(qsizetype(lengths[i]) - take, r.remaining()));
    }
    FTagSize += size;
}

void TAsfFile::ParseExtendedContent(const QByteArray& header, qint64 start, qint64 size) {
    TByteReader r(header, start, size);
    r.skip(kObjectHeader);
    const quint16 count = r.u16le();
    for (quint16 i = 0; i < count && r.ok(); ++i) {
        const QByteArray name = r.bytes(r.u16le());
        const quint16 type = r.u16le();
        const QByteArray value = r.bytes(r.u16le());
        if (!r.ok()) break;
        TAsfAttribute a;
        a.Name = utf16Text(name);
        const QString field = FieldOfAsfName(a.Name);
        a.Alias = field.isEmpty() ? a.Name : field;
        a.ExAttributeType = type;
        if (type == TAsfAttribute::Text) {
            a.Value = utf16Text(value);
        } else if (type == TAsfAttribute::DWord) {
            a.Value = decodeNumber(type, value);
        } else {
            a.BinBuff = value;
            a.Value = decodeNumber(type, value);
        }
        if (sameName(a.Name, kPictureName) && type != TAsfAttribute::Text) {
            TByteReader p(value);
            TEmbeddedArt art;
            art.PType = p.u8();
            const quint32 dataLength = p.u32le();
            art.MIME = utf16ZString(p);
            art.Description = utf16ZString(p);
            art.PData = p.bytes(std::min<qsizetype>(qsizetype(dataLength), p.remaining()));
            if (art.HasData()) {
                Pictures.append(art);
                PictureCount = int(Pictures.size());
            }
        }
        FTagList.append(a);
    }
    FTagSize += size;
}

int TAsfFile::IndexOfAttribute(const QString& AName) const {
    for (int i = 0; i < FTagList.size(); ++i)
        if (sameName(FTagList[i].Name, AName)) return i;
    return -1;
}

QString TAsfFile::GetField(const QString& name) const {
    const QString n = name.toUpper();
    const QString asf = AsfNameOfField(n);
    const int idx = IndexOfAttribute(asf.isEmpty() ? n : asf);
    QString value = idx >= 0 ? FTagList[idx].Value : QString();
    if (n == QLatin1String("TITLE"))
        value = xTitle;
    else if (n == QLatin1String("ARTIST"))
        value = xArtist;
    else if (n == QLatin1String("COPYRIGHT"))
        value = xCopyRight;
    else if (n == QLatin1String("COMMENT"))
        value = xComment;
    else if (n == QLatin1String("RATING"))
        value = xRating;
    if (value.isEmpty() && n == QLatin1String("TRACK")) {
        const int t = IndexOfAttribute(kTrackNumberName);
        if (t >= 0) value = FTagList[t].Value;
    }
    if (value.isEmpty() && n == QLatin1String("COMMENT")) {
        const int c = IndexOfAttribute(QStringLiteral("WM/Comment"));
        if (c >= 0) value = FTagList[c].Value;
    }
    return value;
}

void TAsfFile::SetField(const QString& name, const QString& value) {
    const QString n = name.toUpper();
    QString* description = nullptr;
    if (n == QLatin1String("TITLE"))
        description = &xTitle;
    else if (n == QLatin1String("ARTIST"))
        description = &xArtist;
    else if (n == QLatin1String("COPYRIGHT"))
        description = &xCopyRight;
    else if (n == QLatin1String("COMMENT"))
        description = &xComment;
    else if (n == QLatin1String("RATING"))
        description = &xRating;
    if (description) {
        *description = value;
        // A copy of the string among the attributes would otherwise keep the old text.
        const QString dup = duplicateNameOf(n);
        for (TAsfAttribute& a : FTagList)
            if (sameName(a.Name, dup)) assignValue(a, value, TAsfAttribute::Text);
        return;
    }
    const QString asf = AsfNameOfField(n);
    const QString attrName = asf.isEmpty() ? n : asf;
    // Pictures are written from Pictures, never as text.
    if (sameName(attrName, kPictureName)) return;
    const int idx = IndexOfAttribute(attrName);
    if (idx < 0) {
        if (!value.isEmpty()) AddExAttribute(attrName, value, TAsfAttribute::Text);
        return;
    }
    // Keep a number attribute a number when the new text is one.
    TAsfAttribute& a = FTagList[idx];
    assignValue(a, value,
                a.ExAttributeType == TAsfAttribute::Bytes ? quint16(TAsfAttribute::Text) : a.ExAttributeType);
}

int TAsfFile::AddExAttribute(const QString& AName, const QString& AValue, quint16 AExAttributeType) {
    TAsfAttribute a;
    a.Name = AName;
    const QString field = FieldOfAsfName(AName);
    a.Alias = field.isEmpty() ? AName : field;
    assignValue(a, AValue, AExAttributeType);
    FTagList.append(a);
    FValidMeta = FTagList.size() > 1;
    return int(FTagList.size()) - 1;
}

int TAsfFile::AddExAttributeBin(const QString& AName, quint16 AExAttributeType, const QByteArray& ABytes) {
    TAsfAttribute a;
    a.Name = AName;
    const QString field = FieldOfAsfName(AName);
    a.Alias = field.isEmpty() ? AName : field;
    a.ExAttributeType = AExAttributeType;
    if (AExAttributeType == TAsfAttribute::Text) {
        a.Value = utf16Text(ABytes);
    } else if (AExAttributeType == TAsfAttribute::DWord) {
        a.Value = decodeNumber(AExAttributeType, ABytes);
    } else {
        a.BinBuff = ABytes;
        a.Value = decodeNumber(AExAttributeType, ABytes);
    }
    FTagList.append(a);
    FValidMeta = FTagList.size() > 1;
    return int(FTagList.size()) - 1;
}

void TAsfFile::SetExAttribute(const QString& AName, const QString& AValue, quint16 AExAttributeType) {
    const int idx = IndexOfAttribute(AName);
    if (idx < 0) {
        AddExAttribute(AName, AValue, AExAttributeType);
        return;
    }
    assignValue(FTagList[idx], AValue, AExAttributeType);
}

void TAsfFile::DelAttributeEx(int Index) {
    if (Index < 0 || Index >= FTagList.size()) return;
    FTagList.removeAt(Index);
    FValidMeta = FTagList.size() > 1;
}

int TAsfFile::FindPictureAttribute(int from) const {
    for (int i = std::max(0, from); i < FTagList.size(); ++i)
        if (sameName(FTagList[i].Name, kPictureName)) return i;
    return -1;
}

void TAsfFile::PreparePictures() {
    if (!PictureUpdated) return;
    if (Pictures.isEmpty()) {
        for (int i = FindPictureAttribute(0); i >= 0; i = FindPictureAttribute(i)) FTagList.removeAt(i);
        return;
    }
    // A picture must fit a 16-bit attribute value; a first picture too large for it
    // leaves the stored pictures as they are.
    if (Pictures.first().PData.size() > kMaxPictureBytes) return;
    QList<QByteArray> values;
    for (const TEmbeddedArt& art : std::as_const(Pictures)) {
        if (!art.HasData() || art.PData.size() > kMaxPictureBytes) continue;
        const QByteArray v = pictureValue(art);
        if (v.size() <= kMaxValueBytes) values.append(v);
    }
    // Each picture goes into its own attribute, in order; surplus attributes go.
    int at = -1;
    for (const QByteArray& v : std::as_const(values)) {
        at = FindPictureAttribute(at + 1);
        if (at < 0) {
            at = AddExAttributeBin(kPictureName, TAsfAttribute::Bytes, v);
        } else {
            FTagList[at].ExAttributeType = TAsfAttribute::Bytes;
            FTagList[at].BinBuff = v;
            FTagList[at].Value.clear();
        }
    }
    for (int i = FindPictureAttribute(at + 1); i >= 0; i = FindPictureAttribute(i)) FTagList.removeAt(i);
}

bool TAsfFile::BuildExtendedContent(QByteArray& out, QString* error) const {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (FTagList.size() > 0xFFFF) return fail(QStringLiteral("Too many attributes for an ASF file"));
    TByteWriter w;
    w.bytes(kExtendedContentGuid());
    w.u64le(0); // patched below
    w.u16le(quint16(FTagList.size()));
    for (const TAsfAttribute& a : FTagList) {
        const QByteArray name = utf16Bytes(a.Name, true);
        if (name.size() > kMaxValueBytes)
            return fail(QStringLiteral("Attribute name too long: %1").arg(a.Name.left(40)));
        // A track number is text for every reader.
        const quint16 type =
            sameName(a.Name, kTrackNumberName) ? quint16(TAsfAttribute::Text) : a.ExAttributeType;
        w.u16le(quint16(name.size()));
        w.bytes(name);
        w.u16le(type);
        if (type == TAsfAttribute::Text) {
            // The value length is 16 bits: longer texts are cut to what fits.
            const QByteArray v = utf16Bytes(cutText(a.Value, kMaxValueBytes / 2 - 1), true);
            w.u16le(quint16(v.size()));
            w.bytes(v);
        } else if (type == TAsfAttribute::DWord) {
            bool ok = false;
            const QString t = a.Value.trimmed();
            quint32 v = t.toUInt(&ok);
            if (!ok) {
                const int s = t.toInt(&ok);
                v = ok ? quint32(s) : 0;
            }
            w.u16le(4);
            w.u32le(v);
        } else {
            if (a.BinBuff.size() > kMaxValueBytes)
                return fail(QStringLiteral("Attribute value too large: %1").arg(a.Name.left(40)));
            w.u16le(quint16(a.BinBuff.size()));
            w.bytes(a.BinBuff);
        }
    }
    out = w.data();
    patchU64le(out, 16, quint64(out.size()));
    return true;
}

QByteArray TAsfFile::BuildContentDescription() const {
    const QString* sources[5] = {&xTitle, &xArtist, &xCopyRight, &xComment, &xRating};
    QByteArray strings[5];
    quint64 total = 34;
    for (int i = 0; i < 5; ++i) {
        if (!sources[i]->isEmpty())
            strings[i] = utf16Bytes(cutText(*sources[i], kMaxDescriptionBytes / 2 - 1), true);
        total += quint64(strings[i].size());
    }
    TByteWriter w;
    w.bytes(kContentDescriptionGuid());
    w.u64le(total);
    for (const QByteArray& s : strings) w.u16le(quint16(s.size()));
    for (const QByteArray& s : strings) w.bytes(s);
    return w.data();
}

bool TAsfFile::SaveToFile(const QString& FileName, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    PreparePictures();
    for (int i = int(FTagList.size()) - 1; i >= 0; --i)
        if (FTagList[i].Value.isEmpty() && FTagList[i].BinBuff.isEmpty()) FTagList.removeAt(i);

    QByteArray ecd;
    if (!BuildExtendedContent(ecd, error)) return false;
    const QByteArray cd = BuildContentDescription();

    TFileRewrite rw(FileName);
    if (!rw.open()) return fail(rw.errorString());
    QFile& f = rw.original();
    const qint64 fileSize = rw.originalSize();

    QByteArray header = f.read(kPreamble);
    if (header.size() < kPreamble || header.left(16) != kHeaderGuid())
        return fail(QStringLiteral("%1 is not an ASF file").arg(FileName));
    TByteReader pre(header);
    pre.skip(16);
    const quint64 headSize = pre.u64le();
    if (headSize < quint64(kPreamble) || headSize > quint64(fileSize))
        return fail(QStringLiteral("The ASF header of %1 is damaged").arg(FileName));
    header += f.read(qint64(headSize) - kPreamble);
    if (header.size() != qint64(headSize)) return fail(QStringLiteral("Cannot read %1").arg(FileName));

    // The Data object follows the header; a file where it does not is searched forward
    // from the header's end, never inside the header objects.
    qint64 dataPos = -1;
    {
        const QByteArray probe = f.read(16);
        if (probe == kDataGuid()) {
            dataPos = qint64(headSize);
        } else {
            constexpr qint64 kBlock = 1 << 16;
            qint64 at = qint64(headSize);
            while (dataPos < 0 && at < fileSize && f.seek(at)) {
                const QByteArray block = f.read(kBlock + 15);
                if (block.size() < 16) break;
                const qsizetype hit = block.indexOf(kDataGuid());
                if (hit >= 0) dataPos = at + hit;
                at += kBlock;
            }
        }
    }
    if (dataPos < 0) return fail(QStringLiteral("No ASF data object in %1").arg(FileName));

    // Rebuild the header: every object kept in place and order, the two description
    // objects replaced (duplicates of them dropped, missing ones added at the end).
    QByteArray out = header.left(kPreamble);
    quint32 count = 0;
    qint64 filePropertiesAt = -1;
    bool ecdDone = false;
    bool cdDone = false;
    qint64 pos = kPreamble;
    while (pos < header.size()) {
        TByteReader r(header, pos, header.size() - pos);
        const QByteArray id = r.bytes(16);
        const quint64 size = r.u64le();
        if (!r.ok() || size < quint64(kObjectHeader) || size > quint64(header.size() - pos))
            return fail(QStringLiteral("The ASF header of %1 is damaged").arg(FileName));
        if (id == kExtendedContentGuid()) {
            if (!ecdDone) {
                out += ecd;
                ++count;
                ecdDone = true;
            }
        } else if (id == kContentDescriptionGuid()) {
            if (!cdDone) {
                out += cd;
                ++count;
                cdDone = true;
            }
        } else {
            if (id == kFilePropertiesGuid() && filePropertiesAt < 0 && size >= 48)
                filePropertiesAt = out.size();
            out += header.mid(pos, qsizetype(size));
            ++count;
        }
        pos += qint64(size);
    }
    if (!cdDone) {
        out += cd;
        ++count;
    }
    if (!ecdDone) {
        out += ecd;
        ++count;
    }
    const quint64 newFileSize = quint64(out.size()) + quint64(fileSize - dataPos);
    patchU64le(out, 16, quint64(out.size()));
    patchU32le(out, 24, count);
    if (filePropertiesAt >= 0) patchU64le(out, filePropertiesAt + 40, newFileSize);

    if (!rw.write(out) || !rw.copyFromOriginal(dataPos, fileSize - dataPos) || !rw.commit())
        return fail(rw.errorString());
    FFileSize = qint64(newFileSize);
    FTagSize = ecd.size() + cd.size();
    FWMAHeader.HeadSize = quint64(out.size());
    FWMAHeader.CountObject = count;
    PictureUpdated = false;
    PictureCount = int(Pictures.size());
    return true;
}

bool TAsfFile::RemoveFromFile(const QString& FileName, QString* error) {
    if (!ReadFromFile(FileName)) {
        if (error) *error = QStringLiteral("%1 is not an ASF file").arg(FileName);
        return false;
    }
    ResetData(true);
    return SaveToFile(FileName, error);
}

std::optional<TAudioProperties> TAsfFile::Properties(qint64 fileSize) const {
    if (!IsValid() || Duration() <= 0) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = SampleRate();
    p.LengthMs = Duration();
    p.BitrateKbps = BitRate();
    p.Mode = QString::number(Channels()) + QStringLiteral(" channels");
    p.Codec = Version();
    p.Info = InfoHead(fileSize, p.LengthMs) + QLatin1Char('\r') + p.Codec + QStringLiteral("  ") +
             QString::number(p.SampleRate) + QStringLiteral(" Hz  Channels: ") + QString::number(Channels()) +
             QStringLiteral("  ") + QString::number(p.BitrateKbps) + QStringLiteral(" kbps  ");
    return p;
}
