#pragma once
// Stateless helpers shared by every subsystem: file kinds, picture MIME types, the genre
// list, display forms of durations and sizes, code page conversion, text replacement and
// case helpers, and the ID3v2 probe at the start of a file.

#include <QByteArray>
#include <QCollator>
#include <QString>
#include <QStringList>
#include <QStringView>

class QIODevice;

QString FileKind(const QString& path);
QString MimeOfFile(const QString& path);
QString ExtOfMime(const QString& mime);

// The 148 genre names, index 0..147.
const QStringList& GenreList();
// Name of a genre number; empty when out of range.
QString GenreName(int index);

QString FormatDuration(qint32 milliseconds);
QString FormatSize(qint64 bytes);

// natural: digit runs compare as numbers, case-insensitive; otherwise locale-aware,
// case-insensitive. Result <0, 0, >0.
int CompareNames(const QString& a, const QString& b, bool natural);

// The collation names compare with: locale-aware and case-insensitive, the language-neutral
// order in the C locale. One per thread, rebuilt when the default locale changes.
QCollator& NameCollator();

inline bool IsAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The natural comparison with the text between digit runs compared by compareText
// (<0, 0, >0): digit runs compare by value, then fewer leading zeros first (deciding only
// between names equal in everything else); digits sort before any other character.
template <class TextCompare>
int CompareNatural(QStringView a, QStringView b, const TextCompare& compareText) {
    qsizetype i = 0, j = 0;
    int zeroTie = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = IsAsciiDigit(a[i]), db = IsAsciiDigit(b[j]);
        qsizetype ei = i, ej = j;
        if (da && db) {
            while (ei < a.size() && IsAsciiDigit(a[ei])) ++ei;
            while (ej < b.size() && IsAsciiDigit(b[ej])) ++ej;
            qsizetype si = i, sj = j;
            while (si < ei - 1 && a[si] == QLatin1Char('0')) ++si;
            while (sj < ej - 1 && b[sj] == QLatin1Char('0')) ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            const int c = a.mid(si, ei - si).compare(b.mid(sj, ej - sj));
            if (c != 0) return c < 0 ? -1 : 1;
            if (zeroTie == 0 && si - i != sj - j) zeroTie = si - i < sj - j ? -1 : 1;
        } else if (da != db) {
            return da ? -1 : 1;
        } else {
            while (ei < a.size() && !IsAsciiDigit(a[ei])) ++ei;
            while (ej < b.size() && !IsAsciiDigit(b[ej])) ++ej;
            const int c = compareText(a.mid(i, ei - i), b.mid(j, ej - j));
            if (c != 0) return c < 0 ? -1 : 1;
        }
        i = ei;
        j = ej;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return zeroTie;
}

// Windows code page numbers (1252, 1251, 866, 932, 65001, ...) mapped to ICU converter names.
QString CodePageName(int codePage);
QString DecodeCodePage(const QByteArray& text, int codePage);
QByteArray EncodeCodePage(const QString& text, int codePage);

// The code page 8-bit tag texts (ID3v1 and others) use; a setting, default 1252.
int AnsiCodePage();
void SetAnsiCodePage(int codePage);
inline QString DecodeAnsi(const QByteArray& text) {
    return DecodeCodePage(text, AnsiCodePage());
}
inline QByteArray EncodeAnsi(const QString& text) {
    return EncodeCodePage(text, AnsiCodePage());
}

// Throws std::runtime_error("W_ReplaceChars error!") when the two sets differ in length.
void W_ReplaceChars(QString& text, const QString& from, const QString& to);
QString ReplaceText(const QString& text, const QString& search, const QString& replacement, bool wholeWords,
                    bool caseSensitive);
int CountChar(const QString& text, QChar c);
QString ExtractWord(int n, const QString& text, const QString& delimiters);
void TitleCase(QString& text);
void SentenceCase(QString& text);

// Size of an ID3v2 tag (header, body and footer) at the start of the device; 0 when none
// or when it would exceed the device. The device position is restored.
qint64 ID3v2SizeAtStart(QIODevice& stream);
// Removes an ID3v2 tag at the start of a file, through the safe rewrite. False (and an error
// text) when the file could not be rewritten; true when there was nothing to remove.
bool RemoveID3v2AtStart(const QString& path, QString* error = nullptr);

// A fresh, exclusively created temporary file for a rewrite of the given file, in the
// system's temporary folder (else the file's own folder). The file exists, empty and
// owner-only, so the name cannot be taken by anyone else; the caller writes it and removes
// it. Empty when no temporary file could be created.
QString MakeTempName(const QString& path);
// Gives the owner write permission; false when the file is missing or cannot be changed.
bool ClearReadOnly(const QString& path);
