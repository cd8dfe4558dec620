#pragma once
// Text files read as lines: a byte-order mark chooses UTF-8 or UTF-16 (either byte order);
// without one, text that is valid UTF-8 is read as UTF-8, anything else in the ANSI code page.
// Line ends may be "\n", "\r\n" or "\r".

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TTextLines {
    QStringList Lines;
    QString Encoding; // "UTF-8 with BOM", "UTF-16LE", "UTF-8", "windows-1252" …
    QString Problem;  // why nothing was read; empty when the lines are valid
    bool Ok() const { return Problem.isEmpty(); }
};

// How text without a byte-order mark is read: as a whole (UTF-8 when all of it is valid UTF-8,
// else all in the ANSI code page), or each line on its own (a hand-edited file may mix both).
enum class TLineDecoding { WholeText, EachLine };

// Decodes text bytes. Content with NUL bytes outside UTF-16 is refused as not text.
TTextLines DecodeTextLines(const QByteArray& bytes, TLineDecoding decoding = TLineDecoding::WholeText);

// Reads a file of at most maxBytes (a regular file only, never waited on) and decodes it; a
// larger, unreadable or binary file gives a problem and no lines.
TTextLines ReadTextLines(const QString& path, qint64 maxBytes,
                         TLineDecoding decoding = TLineDecoding::WholeText);
