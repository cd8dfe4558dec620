#include "tags/id3v2/Id3v2Frame.h"
#include "model/ByteReader.h"
#include "model/CodePages.h"

const std::array<TId3v2FrameName, kId3v2FrameKinds> Id3v2FrameTable = {{
    {"", "", "", "", ""},
    {"TIT2", "TIT2", "TT2", "TITLE", ""},
    {"TPE1", "TPE1", "TP1", "ARTIST", ""},
    {"TALB", "TALB", "TAL", "ALBUM", ""},
    {"TRCK", "TRCK", "TRK", "TRACK", ""},
    {"TDRC", "TYER", "TYE", "YEAR", ""},
    {"TCON", "TCON", "TCO", "GENRE", ""},
    {"COMM", "COMM", "COM", "COMMENT", ""},
    {"TCOM", "TCOM", "TCM", "COMPOSER", ""},
    {"TENC", "TENC", "TEN", "ENCODEDBY", ""},
    {"TCOP", "TCOP", "TCR", "COPYRIGHT", ""},
    {"WXXX", "WXXX", "WXX", "WWW", ""},
    {"TSIZ", "TSIZ", "TSI", "SIZE", ""},
    {"TIT1", "TIT1", "TT1", "CONTENTGROUP", ""},
    {"TIT3", "TIT3", "TT3", "SUBTITLE", ""},
    {"TBPM", "TBPM", "TBP", "BPM", ""},
    {"TCMP", "TCMP", "", "COMPILATION", ""},
    {"TMOO", "TMOO", "", "MOOD", ""},
    {"TDOR", "TORY", "TOR", "ORIGYEAR", ""},
    {"TSOA", "TSOA", "", "ALBUMSORT", ""},
    {"TSOP", "TSOP", "", "ARTISTSORT", ""},
    {"TSOT", "TSOT", "", "TITLESORT", ""},
    {"TSO2", "TSO2", "", "ALBUMARTISTSORT", ""},
    {"TSOC", "TSOC", "", "COMPOSERSORT", ""},
    {"TSRC", "TSRC", "TRC", "ISRC", ""},
    {"TSST", "TSST", "", "SETSUBTITLE", ""},
    {"TEXT", "TEXT", "TXT", "LYRICIST", ""},
    {"USLT", "USLT", "ULT", "LYRICS", ""},
    {"TOLY", "TOLY", "TOL", "ORIGLYRICIST", ""},
    {"TOAL", "TOAL", "TOT", "ORIGALBUM", ""},
    {"TOFN", "TOFN", "TOF", "ORIGFILENAME", ""},
    {"TOPE", "TOPE", "TOA", "ORIGARTIST", ""},
    {"TOWN", "TOWN", "", "FILEOWNER", ""},
    {"TPE2", "TPE2", "TP2", "ALBUMARTIST", ""},
    {"TPE3", "TPE3", "TP3", "CONDUCTOR", ""},
    {"TPE4", "TPE4", "", "REMIXEDBY", ""},
    {"TPUB", "TPUB", "TPB", "PUBLISHER", ""},
    {"TPOS", "TPOS", "TPA", "DISC", ""},
    {"TPRO", "TPRO", "", "PRODUCERNOTICE", ""},
    {"TRSN", "TRSN", "", "RADIOSTATION", ""},
    {"TRSO", "TRSO", "", "RADIOOWNER", ""},
    {"TSSE", "TSSE", "TSS", "ENCODERSETTINGS", ""},
    {"TDEN", "TDEN", "", "ENCODINGTIME", ""},
    {"TDTG", "TDTG", "", "TAGGINGTIME", ""},
    {"TMED", "TMED", "", "MEDIATYPE", ""},
    {"TLAN", "TLAN", "", "LANGUAGE", ""},
    {"TIPL", "IPLS", "IPL", "INVOLVEDPEOPLE", ""},
    {"TMCL", "TMCL", "", "MUSICIANCREDITS", ""},
    {"TLEN", "TLEN", "TLE", "LENGTH", ""},
    {"TKEY", "TKEY", "TKE", "INITIALKEY", ""},
    {"WCOM", "WCOM", "WCM", "WWWCOMMERCIAL", ""},
    {"WCOP", "WCOP", "WCP", "WWWCOPYRIGHT", ""},
    {"WOAF", "WOAF", "WAF", "WWWAUDIOFILE", ""},
    {"WOAR", "WOAR", "WAR", "WWWARTIST", ""},
    {"WOAS", "WOAS", "WAS", "WWWSOURCE", ""},
    {"WORS", "WORS", "", "WWWRADIO", ""},
    {"WPAY", "WPAY", "", "WWWPAYMENT", ""},
    {"WPUB", "WPUB", "WPB", "WWWPUBLISHER", ""},
    {"POPM", "POPM", "", "RATING", ""},
    {"TDRL", "TDRL", "", "RELEASETIME", ""},
    {"TGID", "TGID", "", "PODCASTID", ""},
    {"TCAT", "TCAT", "", "PODCASTCATEGORY", ""},
    {"TDES", "TDES", "", "PODCASTDESC", ""},
    {"WFED", "WFED", "", "PODCASTURL", ""},
    {"PCST", "PCST", "", "PODCAST", ""},
    {"APIC", "APIC", "PIC", "_PICTURE", ""},
    {"TXXX", "TXXX", "TXX", "", ""},
    {"GEOB", "GEOB", "", "_BIN", ""},
}};

TId3v2FrameKind Id3v2KindOfId(const QByteArray& id, int version) {
    auto find = [&id](int v) {
        for (int k = 1; k < kId3v2FrameKinds; ++k) {
            const TId3v2FrameName& n = Id3v2FrameTable[k];
            const char* name = v == 2 ? n.name22 : v == 3 ? n.name23 : n.name24;
            if (*name && id == name) return TId3v2FrameKind(k);
        }
        return frmUnknown;
    };
    const TId3v2FrameKind k = find(version);
    // Taggers often put an ID of the other 2.3/2.4 version into a tag (TDRC in 2.3, TYER
    // in 2.4); such frames are read by their meaning rather than dropped from view.
    if (k == frmUnknown && version == 3) return find(4);
    if (k == frmUnknown && version == 4) return find(3);
    return k;
}

namespace {

constexpr const char* kPopmEmail = "Windows Media Player 9 Series";

bool isUrlKind(TId3v2FrameKind k) {
    return k >= frmWCOM && k <= frmWPUB;
}

// Kinds whose written data carries no choice of encoding (always the ANSI code page or no
// text at all), so re-encoding them is never needed.
bool hasFixedEncoding(TId3v2FrameKind k) {
    return isUrlKind(k) || k == frmPOPM || k == frmAudioSize || k == frmBPM || k == frmLength ||
           k == frmPodcast || k == frmGEOB || k == frmAttachedPicture || k == frmUnknown;
}

bool isTrimmable(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control || c.unicode() == 0;
}

QString trimBlanksAndControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmable(s[b])) ++b;
    while (e > b && isTrimmable(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// UTF-16 with an optional byte-order mark at the start and after each zero unit (the
// separator of multiple values), so every value is read in its own byte order.
QString decodeUtf16(const QByteArray& bytes, bool bigEndian, bool honourBom) {
    QString out;
    const qsizetype units = bytes.size() / 2;
    out.reserve(units);
    bool atValueStart = true;
    for (qsizetype i = 0; i < units; ++i) {
        const quint8 a = quint8(bytes[2 * i]);
        const quint8 b = quint8(bytes[2 * i + 1]);
        if (atValueStart) {
            atValueStart = false;
            if (a == 0xFF && b == 0xFE) {
                if (honourBom) bigEndian = false;
                continue;
            }
            if (a == 0xFE && b == 0xFF) {
                if (honourBom) bigEndian = true;
                continue;
            }
        }
        const char16_t u = bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
        if (u == 0) atValueStart = true;
        out.append(QChar(u));
    }
    return out;
}

QByteArray encodeText(const QString& text, TId3v2Encoding e) {
    switch (e) {
    case TE_ANSI:
        return EncodeAnsi(text);
    case TE_UNICODE_UTF_8:
        return text.toUtf8();
    default: {
        QByteArray out("\xFF\xFE", 2);
        out.reserve(2 + text.size() * 2);
        for (QChar c : text) {
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        }
        return out;
    }
    }
}

QByteArray terminator(TId3v2Encoding e) {
    return e == TE_ANSI ? QByteArray(1, '\0') : QByteArray(2, '\0');
}

// Splits off a description that runs to its terminator. Without a terminator the
// description is left unset and everything is the value.
void splitDescription(const QByteArray& bytes, int e, QByteArray& desc, QByteArray& value, bool& hasDesc) {
    hasDesc = false;
    if (e == TE_UNICODE_UTF_16 || e == TE_UNICODE_UTF_16BE) {
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == '\0' && bytes[i + 1] == '\0') {
                desc = bytes.left(i);
                value = bytes.mid(i + 2);
                hasDesc = true;
                return;
            }
        }
    } else {
        const qsizetype z = bytes.indexOf('\0');
        if (z >= 0) {
            desc = bytes.left(z);
            value = bytes.mid(z + 1);
            hasDesc = true;
            return;
        }
    }
    desc.clear();
    value = bytes;
}

TId3v2Encoding writableEncoding(TId3v2Encoding e) {
    // Version 2.3 has no big-endian UTF-16 without a mark; write the marked form instead.
    return e == TE_UNICODE_UTF_16BE ? TE_UNICODE_UTF_16 : e;
}

} // namespace

QByteArray Id3v2RemoveUnsync(const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (quint8(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0') ++i;
    }
    return out;
}

QString Id3v2DecodeText(const QByteArray& input, int e, TId3v2FrameKind kind, QString* unicodeMarker) {
    if (input.isEmpty()) return {};
    QString value;
    switch (e) {
    case TE_ANSI: {
        QByteArray bytes = input;
        while (!bytes.isEmpty() && bytes.back() == '\0') bytes.chop(1);
        if (kind == frmPOPM) return bytes.isEmpty() ? QString() : QString::number(quint8(bytes[0]));
        value = DecodeAnsi(bytes);
        break;
    }
    case TE_UNICODE_UTF_16:
        value = trimBlanksAndControls(decodeUtf16(input, false, true));
        if (unicodeMarker) *unicodeMarker = QStringLiteral("utf16");
        break;
    case TE_UNICODE_UTF_16BE:
        value = trimBlanksAndControls(decodeUtf16(input, true, false));
        if (unicodeMarker) *unicodeMarker = QStringLiteral("utf16be");
        break;
    case TE_UNICODE_UTF_8:
        value = trimBlanksAndControls(QString::fromUtf8(input));
        if (unicodeMarker) *unicodeMarker = QStringLiteral("utf8");
        break;
    default:
        return {};
    }
    // Multiple values are separated by zero characters; show them joined by "/".
    if (value.size() <= 4096 && kind != frmInvolvedpeople && kind != frmMusicianCredits) {
        QString joined;
        joined.reserve(value.size());
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i].unicode() == 0) {
                joined.append(QLatin1Char('/'));
                if (i + 1 < value.size() && value[i + 1].unicode() == 0xFEFF) ++i;
            } else {
                joined.append(value[i]);
            }
        }
        value = joined;
    }
    return value;
}

// ---------------------------------------------------------------------------------------

TId3v2Frame::TId3v2Frame(TId3v2FrameKind kind, int verID) : FrameID(kind), VerID(verID) {
    Alias = QString::fromLatin1(Id3v2FrameTable[kind].alias);
    Data.id = kind;
    Data.tag = Alias;
    if (kind != frmUnknown) Header.ID = Id3v2FrameTable[kind].name23;
}

void TId3v2Frame::SetBuffer(const QByteArray& data, bool unsync) {
    DataBuffer = unsync ? Id3v2RemoveUnsync(data) : data;
}

QByteArray TId3v2Frame::WriteID() const {
    if (FrameID != frmUnknown) return QByteArray(Id3v2FrameTable[FrameID].name23);
    return Header.ID;
}

void TId3v2Frame::ParseData() {
    FValue.clear();
    FDescription.clear();
    FUnicodeStr.clear();
    Data.encoded = TE_ANSI;
    const QByteArray& buf = DataBuffer;
    if (FrameID == frmUnknown || FrameID == frmGEOB || FrameID == frmPodcast) {
        // Not decoded; kept for writing.
        FHasData = FrameID == frmUnknown ? true : !buf.isEmpty();
        if (FrameID == frmPodcast && !buf.isEmpty()) {
            // The podcast flag carries no text; show that it is set.
            FValue = QString::number(quint8(buf.back()));
        }
        Data.value = FValue;
        return;
    }
    if (buf.isEmpty()) {
        FHasData = false;
        Data.value.clear();
        return;
    }

    if (isUrlKind(FrameID)) {
        FValue = Id3v2DecodeText(buf, TE_ANSI, FrameID);
    } else if (FrameID == frmPOPM) {
        TByteReader r(buf);
        r.zstring(); // e-mail address, not shown
        FValue = r.atEnd() ? QString() : QString::number(r.u8());
    } else {
        const int e = quint8(buf[0]);
        QByteArray rest = buf.mid(1);
        QString* marker = &FUnicodeStr;
        if (FrameID == frmComment || FrameID == frmUnsyncLyricis) {
            rest = rest.mid(3); // language code
            QByteArray d, v;
            bool hasDesc = false;
            splitDescription(rest, e, d, v, hasDesc);
            if (hasDesc) FDescription = Id3v2DecodeText(d, e, FrameID, marker);
            FValue = Id3v2DecodeText(v, e, FrameID, marker);
        } else if (FrameID == frmLink) {
            QByteArray d, v;
            bool hasDesc = false;
            splitDescription(rest, e, d, v, hasDesc);
            if (hasDesc) FDescription = Id3v2DecodeText(d, e, FrameID, marker);
            FValue = Id3v2DecodeText(v, TE_ANSI, FrameID);
        } else if (FrameID == frmUserTextOther) {
            QByteArray d, v;
            bool hasDesc = false;
            splitDescription(rest, e, d, v, hasDesc);
            if (hasDesc) FDescription = Id3v2DecodeText(d, e, FrameID, marker);
            FValue = Id3v2DecodeText(v, e, FrameID, marker);
        } else {
            FValue = Id3v2DecodeText(rest, e, FrameID, marker);
            if (FrameID == frmInvolvedpeople || FrameID == frmMusicianCredits) {
                // Pairs of role and name: "role:name;role:name".
                bool colon = true;
                for (auto& c : FValue) {
                    if (c.unicode() == 0) {
                        c = colon ? QLatin1Char(':') : QLatin1Char(';');
                        colon = !colon;
                    }
                }
            }
        }
        if (e <= TE_UNICODE_UTF_8) Data.encoded = TId3v2Encoding(e);
    }
    FHasData = !FValue.isEmpty();
    Data.value = FValue;
    Data.desc = FDescription;
}

void TId3v2Frame::SetData(const TId3v2TextItem& AData) {
    if (FrameID == frmPodcast || FrameID == frmGEOB || FrameID == frmUnknown) return;
    const QString text = trimBlanksAndControls(AData.value);
    TId3v2Encoding e = writableEncoding(AData.encoded);
    if (FrameID == frmAudioSize || FrameID == frmBPM || FrameID == frmLength || isUrlKind(FrameID) ||
        FrameID == frmPOPM)
        e = TE_ANSI;

    // A frame that already holds exactly this is left as it is, so it is written back
    // byte for byte.
    const bool sameEncoding = hasFixedEncoding(FrameID) || Data.encoded == e;
    if (!FOpaque && (FHasData || !DataBuffer.isEmpty()) && text == FValue && AData.desc == FDescription &&
        sameEncoding)
        return;

    QByteArray out;
    if (!text.isEmpty()) {
        switch (FrameID) {
        case frmComment:
        case frmUnsyncLyricis:
            out.append(char(e));
            out.append("eng");
            out.append(encodeText(AData.desc, e));
            out.append(terminator(e));
            out.append(encodeText(text, e));
            break;
        case frmLink:
            out.append(char(e));
            out.append(encodeText(AData.desc, e));
            out.append(terminator(e));
            out.append(EncodeAnsi(text));
            break;
        case frmAudioSize:
        case frmBPM:
        case frmLength:
            out.append('\0');
            out.append(EncodeAnsi(text));
            break;
        case frmPOPM: {
            bool ok = false;
            qint64 rating = text.toLongLong(&ok);
            if (!ok || rating < 0) rating = 0;
            if (rating > 255) rating = 255;
            out.append(kPopmEmail);
            out.append('\0');
            out.append(char(rating));
            break;
        }
        case frmUserTextOther:
            out.append(char(e));
            out.append(encodeText(AData.desc, e));
            out.append(terminator(e));
            out.append(encodeText(text, e));
            break;
        default:
            if (isUrlKind(FrameID)) {
                out.append(EncodeAnsi(text));
            } else {
                out.append(char(e));
                out.append(encodeText(text, e));
            }
            break;
        }
    }
    DataBuffer = out;
    FRebuilt = true;
    FOpaque = false;
    VerID = 3;
    FValue = text;
    FDescription = AData.desc;
    FHasData = !text.isEmpty();
    Data.value = text;
    Data.desc = AData.desc;
    Data.encoded = e;
}

void TId3v2Frame::SetValue(const QString& Value) {
    TId3v2TextItem d = Data;
    if (FrameID == frmLink || isUrlKind(FrameID) || FrameID == frmPOPM) {
        d.value = DecodeAnsi(EncodeAnsi(Value));
        d.encoded = TE_ANSI;
    } else {
        d.value = Value;
        d.encoded = TE_UNICODE_UTF_16;
    }
    d.desc = FDescription;
    SetData(d);
}

qint64 TId3v2Frame::GetWriteSize() const {
    if (writesRaw()) return RawFrame.size();
    const QByteArray d = WriteData();
    return d.isEmpty() ? 0 : 10 + d.size();
}

void TId3v2Frame::Save(QByteArray& DataStream) const {
    if (writesRaw()) {
        DataStream.append(RawFrame);
        return;
    }
    const QByteArray d = WriteData();
    if (d.isEmpty()) return;
    TByteWriter w;
    QByteArray id = WriteID().left(4);
    id.append(QByteArray(4 - id.size(), ' '));
    w.bytes(id);
    w.u32be(quint32(d.size()));
    w.u16be(0);
    DataStream.append(w.data());
    DataStream.append(d);
}

// ---------------------------------------------------------------------------------------

TId3v2PictureFrame::TId3v2PictureFrame(int verID) : TId3v2Frame(frmAttachedPicture, verID) {}

void TId3v2PictureFrame::ParseData() {
    Picture.MIME.clear();
    Picture.PType = 0;
    Picture.PData.clear();
    Picture.Description.clear();
    FValue.clear();
    FDescription.clear();
    TByteReader r(DataBuffer);
    const int e = r.u8();
    // Version 2.2 stores a fixed three-letter image format instead of a MIME type.
    const QByteArray mime = VerID == 2 ? r.bytes(qMin<qsizetype>(3, r.remaining())) : r.zstring();
    Picture.MIME = QString::fromLatin1(mime);
    Picture.PType = r.u8();
    QByteArray desc;
    const qsizetype descStart = r.pos();
    qsizetype end = descStart;
    const qsizetype size = DataBuffer.size();
    qsizetype next = size;
    if (e == TE_UNICODE_UTF_16 || e == TE_UNICODE_UTF_16BE) {
        while (end + 1 < size && !(DataBuffer[end] == '\0' && DataBuffer[end + 1] == '\0')) end += 2;
        if (end + 1 < size)
            next = end + 2;
        else
            end = size;
    } else {
        while (end < size && DataBuffer[end] != '\0') ++end;
        next = end < size ? end + 1 : size;
    }
    desc = DataBuffer.mid(descStart, end - descStart);
    if (e <= TE_UNICODE_UTF_8) {
        FValue = Id3v2DecodeText(desc, e, frmAttachedPicture, &FUnicodeStr);
        Data.encoded = TId3v2Encoding(e);
    }
    Picture.Description = FValue;
    if (next < size && r.ok()) {
        Picture.PData = DataBuffer.mid(next);
        switch (quint8(Picture.PData[0])) {
        case 0xFF:
            Picture.MIME = QStringLiteral("image/jpeg");
            break;
        case 0x89:
            Picture.MIME = QStringLiteral("image/png");
            break;
        case 0x47:
            Picture.MIME = QStringLiteral("image/gif");
            break;
        case 0x42:
            Picture.MIME = QStringLiteral("image/bmp");
            break;
        default:
            break;
        }
        DataBuffer.truncate(next);
    }
    FHasData = !DataBuffer.isEmpty();
    Data.value = FValue;
}

void TId3v2PictureFrame::SetPicture(const TEmbeddedArt& art) {
    art.CopyPictureInfo(Picture);
    const TId3v2Encoding e = art.Description.isEmpty() ? TE_ANSI : TE_UNICODE_UTF_16;
    QByteArray out;
    out.append(char(e));
    out.append(EncodeAnsi(art.MIME));
    out.append('\0');
    out.append(char(quint8(art.PType)));
    out.append(encodeText(art.Description, e));
    out.append(terminator(e));
    DataBuffer = Picture.HasData() ? out : QByteArray();
    FValue = art.Description;
    Data.value = FValue;
    Data.encoded = e;
    FHasData = Picture.HasData();
    FRebuilt = true;
    FOpaque = false;
    VerID = 3;
}

void TId3v2PictureFrame::SetData(const TId3v2TextItem& AData) {
    TEmbeddedArt art = Picture;
    art.Description = AData.value;
    SetPicture(art);
}

qint64 TId3v2PictureFrame::GetWriteSize() const {
    if (writesRaw()) return RawFrame.size();
    if (!Picture.HasData() || DataBuffer.isEmpty()) return 0;
    return 10 + DataBuffer.size() + Picture.PData.size();
}

void TId3v2PictureFrame::Save(QByteArray& DataStream) const {
    if (GetWriteSize() == 0) return;
    TId3v2Frame::Save(DataStream);
}
