/*
 * Edits text for tag values: character substitution, search and replace, word extraction and case
 * changes. Case-insensitive matching and casing go through MapKeepingLength, which keeps the
 * string's length, so indexes found in an upper-cased copy hold in the original.
 */
#include "model/TextEdit.h"

#include <stdexcept>

void W_ReplaceChars(QString& text, const QString& from, const QString& to) {
    // Pairs run in order, so later pairs also rewrite earlier results: from "ab" and to "bc" turn
    // "a" into "c". Unequal lengths throw.
    if (from.size() != to.size()) throw std::runtime_error("W_ReplaceChars error!");
    for (qsizetype i = 0; i < from.size(); ++i) text.replace(from[i], to[i]);
}

namespace {
bool IsWordBoundary(QChar c) {
    // Symbols count too, so that +, =, $ and the like separate words as punctuation does.
    return c.unicode() == 0 || c.isSpace() || c.isPunct() || c.isSymbol();
}

// Case mapping that keeps every character at its position (one code point to one code
// point), so that positions found in a mapped copy hold in the original.
QString MapKeepingLength(const QString& text, bool upper) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, out[i + 1]);
            const char32_t m = upper ? QChar::toUpper(cp) : QChar::toLower(cp);
            // A mapped code point that fits in one unit would shorten the string, so in that case
            // the pair stays as it was.
            if (QChar::requiresSurrogates(m)) {
                out[i] = QChar(QChar::highSurrogate(m));
                out[i + 1] = QChar(QChar::lowSurrogate(m));
            }
            ++i;
        } else if (!c.isSurrogate()) {
            out[i] = upper ? c.toUpper() : c.toLower();
        }
    }
    return out;
}
} // namespace

QString ReplaceText(const QString& text, const QString& search, const QString& replacement, bool wholeWords,
                    bool caseSensitive) {
    if (search.isEmpty()) return text;
    const QString key = caseSensitive ? search : MapKeepingLength(search, true);
    QString match = caseSensitive ? text : MapKeepingLength(text, true);
    // Each round cuts match and rest by the same amount, so an index in match is the same index in
    // rest.
    QString rest = text;
    QString out;
    while (!match.isEmpty()) {
        const qsizetype at = match.indexOf(key);
        if (at < 0) {
            out += rest;
            break;
        }
        const qsizetype end = at + key.size();
        bool replace = true;
        if (wholeWords) {
            QChar before(0);
            // When the hit starts rest, the character before it is the last one already written to
            // out; at the very start, 0 counts as a boundary.
            if (at > 0)
                before = rest[at - 1];
            else if (!out.isEmpty())
                before = out.back();
            const QChar after = end < rest.size() ? rest[end] : QChar(0);
            replace = IsWordBoundary(before) && IsWordBoundary(after);
        }
        if (replace) {
            out += QStringView(rest).left(at);
            out += replacement;
        } else {
            // A hit that is not a whole word is copied unchanged, and searching resumes after it.
            out += QStringView(rest).left(end);
        }
        rest.remove(0, end);
        match.remove(0, end);
    }
    return out;
}

int CountChar(const QString& text, QChar c) {
    return int(text.count(c));
}

QString ExtractWord(int n, const QString& text, const QString& delimiters) {
    // Words are 1-based runs of non-delimiter characters, and repeated delimiters yield no empty
    // words, so ExtractWord(2, "a,,b", ",") gives "b". An n below 1 or beyond the last word gives
    // an empty string.
    if (n < 1) return {};
    int word = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiters.contains(text[i])) ++i;
        if (i >= text.size()) break;
        const qsizetype start = i;
        while (i < text.size() && !delimiters.contains(text[i])) ++i;
        if (++word == n) return text.mid(start, i - start);
    }
    return {};
}

namespace {
void UpperFirst(QString& text) {
    if (text.isEmpty()) return;
    if (text[0].isHighSurrogate() && text.size() > 1) {
        const QString first = MapKeepingLength(text.left(2), true);
        text.replace(0, 2, first);
    } else {
        text[0] = text[0].toUpper();
    }
}
} // namespace

void TitleCase(QString& text) {
    static const QString kSeparators = QStringLiteral(" _+-.,?!()\\/\"|[]#\u00A6\n\r");
    text = MapKeepingLength(text, false);
    UpperFirst(text);
    // Every character after a separator is upper-cased, so "hello-world" becomes "Hello-World".
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if (kSeparators.contains(c) && text[i + 1] != c) text[i + 1] = text[i + 1].toUpper();
    }
}

void SentenceCase(QString& text) {
    text = MapKeepingLength(text, false);
    UpperFirst(text);
}
