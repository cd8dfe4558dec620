#pragma once
// The text forms of an export: how values are escaped for the document they go into, and how
// the document's text becomes bytes.

#include <QByteArray>
#include <QString>
#include <QStringView>

// How placeholder values are written into a document. The script's own text is never changed.
enum class TExportEscape : quint8 {
    None, // as they are
    Html, // & < > " ' as entities; characters HTML forbids (controls, noncharacters) dropped
    Xml,  // the same entities, tab and line breaks as character references (so attributes keep
          // them); characters XML 1.0 cannot hold dropped
    Csv,  // '"' doubled, for fields the script puts in quotes; NUL dropped
};

// "none", "html", "xml", "csv" (any case); false for anything else.
bool ParseExportEscape(const QString& text, TExportEscape* escape);
QString ExportEscapeName(TExportEscape escape);

// The escaping function a template expansion calls for each value (null for None).
using TEscapeFunction = void (*)(QStringView value, QString& out);
TEscapeFunction EscapeFunction(TExportEscape escape);

// The encodings a document can be written in.
enum class TExportEncoding : quint8 {
    Utf8,
    Utf16, // little-endian
    Ansi,  // the 8-bit code page of the ANSI setting
};
// "utf-8", "utf-16" (any case); anything else is the ANSI code page.
TExportEncoding ParseExportEncoding(const QString& text);
QString ExportEncodingName(TExportEncoding encoding);

// The bytes of text in the encoding. UTF-8 keeps the bytes of file names that are not UTF-8
// when keepRawBytes (a plain list then still names those files); otherwise they become
// U+FFFD. unencodable, when given, is set when a character had no place in the code page.
QByteArray EncodeExportText(const QString& text, TExportEncoding encoding, bool keepRawBytes,
                            bool* unencodable = nullptr);
// The byte-order mark written before a document in this encoding (empty for ANSI).
QByteArray ByteOrderMark(TExportEncoding encoding);

// Text of a script or playlist file: a byte-order mark selects UTF-8 or UTF-16; without one,
// text that is valid UTF-8 is UTF-8, anything else is read in the ANSI code page.
QString DecodeTextFile(const QByteArray& bytes);
