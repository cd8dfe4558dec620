/*
 * Turns the content bytes of ID3v2 text, URL, rating, flag and picture frames into TId3v2FrameBody
 * fields or TEmbeddedArt, and back. LayoutOf picks a layout from the frame ID, and Decode and
 * Encode branch on it. The four text layouts share one path: encoding byte, three language bytes
 * for Comment, a terminated description for all but Text, then the values. The helpers find
 * terminators, split and decode runs of strings, and encode them. PictureFrom22 turns version 2.2
 * PIC content into APIC form so DecodePicture can read it.
 */
#include "tags/id3v2/Id3v2FrameBody.h"
#include "model/ByteReader.h"
#include "model/CodePages.h"

namespace {

bool isTrimmable(QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control || c.unicode() == 0;
}

// Only the two ends are trimmed and inner blanks stay: " \tAbc \0" gives "Abc".
QString trimBlanksAndControls(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isTrimmable(s[b])) ++b;
    while (e > b && isTrimmable(s[e - 1])) --e;
    return s.mid(b, e - b);
}

bool isUtf16(TId3v2Encoding e) {
    return e == TId3v2Encoding::Utf16 || e == TId3v2Encoding::Utf16Be;
}

// Where the string starting at `from` ends: the offset of its terminator (one zero byte, or
// two at an even distance for UTF-16), or the end of the data.
qsizetype terminatorAt(const QByteArray& bytes, qsizetype from, TId3v2Encoding e) {
    if (isUtf16(e)) {
        // Pairs are tested only at even distances from `from`, so a unit ending in 0x00 followed
        // by one starting with 0x00 is not taken for a terminator: in 41 00 00 42 00 00 the
        // terminator is found at 4, not 1.
        for (qsizetype i = from; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == '\0' && bytes[i + 1] == '\0') return i;
        // A lone odd byte at the end never forms a terminator; the string then runs to the end of
        // the data.
        return bytes.size();
    }
    const qsizetype z = bytes.indexOf('\0', from);
    return z < 0 ? bytes.size() : z;
}

qsizetype terminatorSize(TId3v2Encoding e) {
    return isUtf16(e) ? 2 : 1;
}

// One UTF-16 string; a byte-order mark at its start sets the order, else the order of the
// previous string of the frame (little-endian for the first) is used.
QString decodeUtf16(const QByteArray& bytes, bool& bigEndian, bool honourBom) {
    QString out;
    // An odd final byte is dropped by the integer division.
    const qsizetype units = bytes.size() / 2;
    out.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const quint8 a = quint8(bytes[2 * i]);
        const quint8 b = quint8(bytes[2 * i + 1]);
        // A byte-order mark is recognised only as the first unit and is always left out of the
        // text, but with honourBom false (Utf16Be) it does not change the order.
        if (i == 0 && ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF))) {
            if (honourBom) bigEndian = a == 0xFE;
            continue;
        }
        out.append(QChar(bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a)));
    }
    return out;
}

// The strings of a run of text, split at their terminators; a terminator at the very end
// ends the last string rather than starting another.
QStringList decodeStrings(const QByteArray& bytes, TId3v2Encoding e) {
    QStringList out;
    // One flag serves every string of this call, so a byte-order mark in the first string also
    // sets the order of later strings that have none.
    bool bigEndian = e == TId3v2Encoding::Utf16Be;
    qsizetype pos = 0;
    // A final terminator moves pos exactly to the end, so no empty string follows it: "a\0b\0" in
    // Ansi gives ["a", "b"], while "a\0\0b" gives ["a", "", "b"]. Empty input gives an empty list.
    while (pos < bytes.size()) {
        const qsizetype end = terminatorAt(bytes, pos, e);
        const QByteArray piece = bytes.mid(pos, end - pos);
        switch (e) {
        case TId3v2Encoding::Ansi:
            // Ansi pieces go to DecodeAnsi as they are; only the Unicode encodings are trimmed
            // here.
            out.append(DecodeAnsi(piece));
            break;
        case TId3v2Encoding::Utf8:
            out.append(trimBlanksAndControls(QString::fromUtf8(piece)));
            break;
        case TId3v2Encoding::Utf16:
            out.append(trimBlanksAndControls(decodeUtf16(piece, bigEndian, true)));
            break;
        case TId3v2Encoding::Utf16Be:
            out.append(trimBlanksAndControls(decodeUtf16(piece, bigEndian, false)));
            break;
        }
        // Without a terminator, end is the data's size and pos passes it, which ends the loop.
        pos = end + terminatorSize(e);
    }
    return out;
}

QByteArray encodeString(const QString& text, TId3v2Encoding e) {
    switch (e) {
    case TId3v2Encoding::Ansi:
        return EncodeAnsi(text);
    case TId3v2Encoding::Utf8:
        return text.toUtf8();
    // Utf16Be is written without a byte-order mark, high byte first: "A" becomes 00 41.
    case TId3v2Encoding::Utf16Be: {
        QByteArray out;
        out.reserve(text.size() * 2);
        for (QChar c : text) out.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        return out;
    }
    case TId3v2Encoding::Utf16:
        break;
    }
    // Utf16 is written little-endian after the mark FF FE: "A" becomes FF FE 41 00. Each value
    // joined by encodeStrings carries its own mark.
    QByteArray out("\xFF\xFE", 2);
    out.reserve(2 + text.size() * 2);
    for (QChar c : text) out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return out;
}

QByteArray terminator(TId3v2Encoding e) {
    return QByteArray(terminatorSize(e), '\0');
}

// Terminators go only between values, which is what decodeStrings expects. An empty list and a
// list of one empty value both give no bytes, except that Utf16 still writes its byte-order mark.
QByteArray encodeStrings(const QStringList& values, TId3v2Encoding e) {
    QByteArray out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) out.append(terminator(e));
        out.append(encodeString(values[i], e));
    }
    return out;
}

// The description at the start of bytes, and where what follows it starts.
QString takeDescription(const QByteArray& bytes, TId3v2Encoding e, qsizetype& next) {
    const qsizetype end = terminatorAt(bytes, 0, e);
    // Clamped so that a description without a terminator leaves `next` at the end of the data and
    // nothing follows it.
    next = qMin(bytes.size(), end + terminatorSize(e));
    // An empty description decodes to an empty list, which gives a null QString.
    const QStringList d = decodeStrings(bytes.left(end), e);
    return d.isEmpty() ? QString() : d.first();
}

QString decodeUrl(const QByteArray& bytes) {
    QByteArray b = bytes;
    // Whatever follows the first zero byte is ignored.
    const qsizetype z = b.indexOf('\0');
    if (z >= 0) b.truncate(z);
    return DecodeAnsi(b);
}

QString mimeOfData(const QByteArray& data, const QString& declared) {
    if (data.isEmpty()) return declared;
    // Only the first byte is checked; empty data or an unknown first byte keeps the declared type.
    switch (quint8(data[0])) {
    case 0xFF:
        return QStringLiteral("image/jpeg");
    case 0x89:
        return QStringLiteral("image/png");
    case 0x47:
        return QStringLiteral("image/gif");
    case 0x42:
        return QStringLiteral("image/bmp");
    default:
        return declared;
    }
}

} // namespace

bool TId3v2FrameBody::FitsAnsi(const QString& text) {
    // True only when encoding and decoding again gives back the same text.
    return DecodeAnsi(EncodeAnsi(text)) == text;
}

TId3v2Layout TId3v2FrameBody::LayoutOf(const QByteArray& id) {
    // TXXX and WXXX must be tested before the T and W prefix tests below, which would also match
    // them.
    if (id == "TXXX") return TId3v2Layout::UserText;
    if (id == "WXXX") return TId3v2Layout::UserUrl;
    if (id == "COMM" || id == "USLT") return TId3v2Layout::Comment;
    if (id == "POPM") return TId3v2Layout::Rating;
    if (id == "PCST") return TId3v2Layout::Flag;
    if (id == "APIC") return TId3v2Layout::Picture;
    // IPLS, the 2.3 list of involved people, is laid out as a text frame.
    if ((id.size() == 4 && id[0] == 'T') || id == "IPLS") return TId3v2Layout::Text;
    if (id.size() == 4 && id[0] == 'W') return TId3v2Layout::Url;
    return TId3v2Layout::Binary;
}

std::optional<TId3v2FrameBody> TId3v2FrameBody::Decode(TId3v2Layout layout, const QByteArray& content) {
    TId3v2FrameBody b;
    switch (layout) {
    case TId3v2Layout::Url:
        b.Values = QStringList{decodeUrl(content)};
        return b;
    case TId3v2Layout::Rating: {
        TByteReader r(content);
        b.Description = QString::fromLatin1(r.zstring());
        // The rating byte is required, so content without a zero-terminated address followed by a
        // rating byte gives nothing; the counter is any remaining bytes, kept raw.
        const quint8 rating = r.u8();
        if (!r.ok()) return std::nullopt;
        b.Values = QStringList{QString::number(rating)};
        b.Counter = r.bytes(r.remaining());
        return b;
    }
    case TId3v2Layout::Flag:
        if (content.isEmpty()) return std::nullopt;
        // The last byte is taken whatever the length; Encode always writes four bytes.
        b.Values = QStringList{QString::number(quint8(content.back()))};
        return b;
    case TId3v2Layout::Picture:
    case TId3v2Layout::Binary:
        return std::nullopt;
    case TId3v2Layout::Text:
    case TId3v2Layout::UserText:
    case TId3v2Layout::Comment:
    case TId3v2Layout::UserUrl:
        break;
    }
    // The encoding byte must be one of the four enum values, 0 to 3.
    if (content.isEmpty() || quint8(content[0]) > 3) return std::nullopt;
    b.Encoding = TId3v2Encoding(quint8(content[0]));
    QByteArray rest = content.mid(1);
    if (layout == TId3v2Layout::Comment) {
        if (rest.size() < 3) return std::nullopt;
        b.Language = rest.left(3);
        rest = rest.mid(3);
    }
    if (layout != TId3v2Layout::Text) {
        qsizetype next = 0;
        b.Description = takeDescription(rest, b.Encoding, next);
        rest = rest.mid(next);
    }
    // The URL after the description is always read as Ansi; the encoding byte applies only to the
    // description.
    if (layout == TId3v2Layout::UserUrl)
        b.Values = QStringList{decodeUrl(rest)};
    else
        b.Values = decodeStrings(rest, b.Encoding);
    return b;
}

QByteArray TId3v2FrameBody::Encode(TId3v2Layout layout) const {
    QByteArray out;
    switch (layout) {
    case TId3v2Layout::Url:
        return Values.isEmpty() ? QByteArray() : EncodeAnsi(Values.first());
    case TId3v2Layout::Rating: {
        // A value that is not a number reads as 0, and the result is clamped: "300" is written as
        // 255.
        const int rating = Values.isEmpty() ? 0 : qBound(0, Values.first().toInt(), 255);
        out.append(Description.toLatin1());
        out.append('\0');
        out.append(char(rating));
        out.append(Counter);
        return out;
    }
    case TId3v2Layout::Flag: {
        const int flag = Values.isEmpty() ? 0 : qBound(0, Values.first().toInt(), 255);
        out.append(QByteArray(3, '\0'));
        out.append(char(flag));
        return out;
    }
    case TId3v2Layout::Picture:
    case TId3v2Layout::Binary:
        return out;
    case TId3v2Layout::Text:
    case TId3v2Layout::UserText:
    case TId3v2Layout::Comment:
    case TId3v2Layout::UserUrl:
        break;
    }
    out.append(char(Encoding));
    // Padded with 'X' or cut to three bytes: "en" becomes "enX", "engl" becomes "eng".
    if (layout == TId3v2Layout::Comment) out.append(Language.leftJustified(3, 'X', true));
    if (layout != TId3v2Layout::Text) {
        out.append(encodeString(Description, Encoding));
        // The terminator is written even after an empty description, so takeDescription finds
        // where the values start.
        out.append(terminator(Encoding));
    }
    if (layout == TId3v2Layout::UserUrl)
        out.append(EncodeAnsi(Values.isEmpty() ? QString() : Values.first()));
    else
        out.append(encodeStrings(Values, Encoding));
    return out;
}

std::optional<TEmbeddedArt> TId3v2FrameBody::DecodePicture(const QByteArray& content) {
    TByteReader r(content);
    const quint8 e = r.u8();
    const QByteArray mime = r.zstring();
    const quint8 type = r.u8();
    // The encoding, MIME type and picture type must all be present, and the encoding must be 0 to
    // 3.
    if (!r.ok() || e > 3) return std::nullopt;
    const TId3v2Encoding enc = TId3v2Encoding(e);
    const QByteArray rest = content.mid(r.pos());
    const qsizetype end = terminatorAt(rest, 0, enc);
    if (end >= rest.size()) return std::nullopt; // no end to the description: no data either
    TEmbeddedArt art;
    const QStringList desc = decodeStrings(rest.left(end), enc);
    art.Description = desc.isEmpty() ? QString() : desc.first();
    art.PType = type;
    // The picture data is everything after the description's terminator and may be empty.
    art.PData = rest.mid(end + terminatorSize(enc));
    // The data tells its format more reliably than the declared type.
    art.MIME = mimeOfData(art.PData, QString::fromLatin1(mime));
    return art;
}

QByteArray TId3v2FrameBody::EncodePicture(const TEmbeddedArt& art, TId3v2Encoding encoding) {
    QByteArray out;
    out.append(char(encoding));
    out.append(art.MIME.toLatin1());
    out.append('\0');
    out.append(char(quint8(art.PType)));
    out.append(encodeString(art.Description, encoding));
    out.append(terminator(encoding));
    out.append(art.PData);
    return out;
}

QByteArray TId3v2FrameBody::PictureFrom22(const QByteArray& content) {
    if (content.size() < 5) return {};
    // The three format letters become a MIME type: "JPG" gives "image/jpeg", "PNG" gives
    // "image/png".
    const QByteArray format = content.mid(1, 3).toUpper();
    QByteArray mime = format == "JPG" ? QByteArray("image/jpeg") : "image/" + format.toLower();
    QByteArray out;
    out.append(content[0]);
    out.append(mime);
    out.append('\0');
    // From offset 4 on, the picture type byte, the description and the data are already laid out
    // as APIC expects them, so they are copied unchanged.
    out.append(content.mid(4));
    return out;
}
