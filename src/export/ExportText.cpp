/*
 * Escapes values for HTML, XML or CSV documents, encodes finished export text as UTF-8, UTF-16 or
 * the ANSI code page, and decodes script files. Each escaper walks code points through
 * forEachCodePoint, which turns a lone surrogate into U+FFFD, and appends to a caller's buffer.
 * EscapeFunction hands out the escaper for a setting. The Parse and Name functions map directive
 * words to the enums and back. ByteOrderMark matches the byte order EncodeExportText writes.
 */
#include "export/ExportText.h"

#include "model/CodePages.h"
#include "model/NativeName.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

bool isNonCharacter(char32_t c) {
    // Takes U+FDD0 to U+FDEF, and every code point whose low 16 bits are FFFE or FFFF, such as
    // U+1FFFE.
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Walks the code points of value; a lone surrogate (a file-name byte that is not UTF-8) is
// handed on as U+FFFD, which every document can hold.
template <class Visit> void forEachCodePoint(QStringView value, Visit visit) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        char32_t c = value[i].unicode();
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // U+1F600.
        if (QChar::isHighSurrogate(c) && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(value[i], value[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        visit(c);
    }
}

void appendCodePoint(QString& out, char32_t c) {
    // A code point above U+FFFF is written back as a surrogate pair.
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// The five characters markup gives a meaning to, as entities.
bool appendMarkupEntity(QString& out, char32_t c) {
    // Returns true when it wrote an entity, so the caller skips the character. The apostrophe goes
    // out as a numeric reference.
    switch (c) {
    case '&':
        out += QLatin1String("&amp;");
        return true;
    case '<':
        out += QLatin1String("&lt;");
        return true;
    case '>':
        out += QLatin1String("&gt;");
        return true;
    case '"':
        out += QLatin1String("&quot;");
        return true;
    case '\'':
        out += QLatin1String("&#039;");
        return true;
    default:
        return false;
    }
}

void escapeHtml(QStringView value, QString& out) {
    forEachCodePoint(value, [&](char32_t c) {
        if (appendMarkupEntity(out, c)) return;
        // Controls other than white space, and noncharacters, are errors in an HTML document.
        const bool space = c == '\t' || c == '\n' || c == '\r' || c == '\f';
        // "a\x01b" becomes "ab". Tab, LF, CR and FF are kept, while DEL through U+009F are
        // dropped.
        if ((c < 0x20 && !space) || (c >= 0x7F && c <= 0x9F) || isNonCharacter(c)) return;
        appendCodePoint(out, c);
    });
}

void escapeXml(QStringView value, QString& out) {
    forEachCodePoint(value, [&](char32_t c) {
        if (appendMarkupEntity(out, c)) return;
        // A parser turns a raw tab or line break inside an attribute into a space; as a
        // reference it stays what it was.
        if (c == '\t' || c == '\n' || c == '\r') {
            // Tab becomes "&#9;", LF "&#10;" and CR "&#13;".
            out += QLatin1String("&#") + QString::number(quint32(c)) + QLatin1Char(';');
            return;
        }
        // XML 1.0 has no way at all to hold the other controls and U+FFFE, U+FFFF.
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return;
        appendCodePoint(out, c);
    });
}

void escapeCsv(QStringView value, QString& out) {
    // Only quotes are doubled and NUL is dropped. Commas and line breaks pass as they are, and no
    // enclosing quotes are added.
    forEachCodePoint(value, [&](char32_t c) {
        if (c == '"') {
            out += QLatin1String("\"\"");
        } else if (c != 0) {
            appendCodePoint(out, c);
        }
    });
}

} // namespace

bool ParseExportEscape(const QString& text, TExportEscape* escape) {
    // Case and surrounding space are ignored, and empty text means none. An unknown word returns
    // false and leaves *escape untouched.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none") || t.isEmpty())
        *escape = TExportEscape::None;
    else if (t == QLatin1String("html"))
        *escape = TExportEscape::Html;
    else if (t == QLatin1String("xml"))
        *escape = TExportEscape::Xml;
    else if (t == QLatin1String("csv"))
        *escape = TExportEscape::Csv;
    else
        return false;
    return true;
}

QString ExportEscapeName(TExportEscape escape) {
    switch (escape) {
    case TExportEscape::Html:
        return QStringLiteral("html");
    case TExportEscape::Xml:
        return QStringLiteral("xml");
    case TExportEscape::Csv:
        return QStringLiteral("csv");
    case TExportEscape::None:
        break;
    }
    return QStringLiteral("none");
}

TEscapeFunction EscapeFunction(TExportEscape escape) {
    switch (escape) {
    case TExportEscape::Html:
        return escapeHtml;
    case TExportEscape::Xml:
        return escapeXml;
    case TExportEscape::Csv:
        return escapeCsv;
    case TExportEscape::None:
        break;
    }
    // None gives a null function.
    return nullptr;
}

TExportEncoding ParseExportEncoding(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("utf-8")) return TExportEncoding::Utf8;
    if (t == QLatin1String("utf-16")) return TExportEncoding::Utf16;
    // Anything but "utf-8" or "utf-16", including "utf8" or an empty value, selects the ANSI code
    // page.
    return TExportEncoding::Ansi;
}

QString ExportEncodingName(TExportEncoding encoding) {
    switch (encoding) {
    case TExportEncoding::Utf8:
        return QStringLiteral("utf-8");
    case TExportEncoding::Utf16:
        return QStringLiteral("utf-16");
    case TExportEncoding::Ansi:
        break;
    }
    return QStringLiteral("ansi");
}

QByteArray EncodeExportText(const QString& text, TExportEncoding encoding, bool keepRawBytes,
                            bool* unencodable) {
    switch (encoding) {
    case TExportEncoding::Utf8:
        // keepRawBytes matters only for UTF-8. The other encodings always go through
        // WithoutRawBytes first.
        return keepRawBytes ? NativeName(text) : WithoutRawBytes(text).toUtf8();
    case TExportEncoding::Utf16: {
        const QString clean = WithoutRawBytes(text);
        // UTF-16 is written little-endian one unit at a time: 'A' (0x0041) becomes 41 00, matching
        // the FF FE mark.
        QByteArray bytes(clean.size() * 2, Qt::Uninitialized);
        char* p = bytes.data();
        for (const QChar c : clean) {
            *p++ = char(c.unicode() & 0xFF);
            *p++ = char(c.unicode() >> 8);
        }
        return bytes;
    }
    case TExportEncoding::Ansi:
        break;
    }
    const QString clean = WithoutRawBytes(text);
    QByteArray bytes = EncodeAnsi(clean);
    // The round trip back through the code page finds characters it lost. The flag is only ever
    // set, never cleared, so it collects over several calls, and the check is skipped once it is
    // set or when no pointer is given.
    if (unencodable && !*unencodable && DecodeAnsi(bytes) != clean) *unencodable = true;
    return bytes;
}

QByteArray ByteOrderMark(TExportEncoding encoding) {
    switch (encoding) {
    case TExportEncoding::Utf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case TExportEncoding::Utf16:
        return QByteArray("\xFF\xFE", 2);
    case TExportEncoding::Ansi:
        break;
    }
    // ANSI text gets no mark.
    return {};
}

QString DecodeTextFile(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Either byte order is accepted. A trailing odd byte is ignored, because the loop needs
        // both bytes of a unit.
        const bool little = bytes.at(0) == '\xFF';
        QString text;
        text.reserve((bytes.size() - 2) / 2);
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            const uchar a = uchar(bytes[i]), b = uchar(bytes[i + 1]);
            text += QChar(little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b));
        }
        return text;
    }
    // Without a mark, one invalid UTF-8 sequence anywhere makes the whole file decode as ANSI.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return DecodeAnsi(bytes);
}
