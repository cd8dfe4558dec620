#pragma once
// How templates and patterns find their placeholders: a '%', at least one character, and the
// next '%' after those, all on one line. "%%x%" is one placeholder ("%x" inside), "100%%" none.

#include <QStringView>

// The position of the '%' that closes a placeholder opened at `at`, looking no further than
// limit; -1 when no placeholder starts there.
inline qsizetype PlaceholderEnd(QStringView text, qsizetype at, qsizetype limit) {
    if (at >= limit || text[at] != QLatin1Char('%')) return -1;
    for (qsizetype j = at + 1; j < limit; ++j) {
        const QChar c = text[j];
        if (c == QLatin1Char('\n')) return -1;
        if (c == QLatin1Char('%') && j >= at + 2) return j;
    }
    return -1;
}

// The placeholder text found first at or after from (with its '%' signs); empty when none.
// *begin receives where it starts.
inline QStringView NextPlaceholder(QStringView text, qsizetype from, qsizetype* begin = nullptr) {
    for (qsizetype at = text.indexOf(QLatin1Char('%'), from); at >= 0;
         at = text.indexOf(QLatin1Char('%'), at + 1)) {
        const qsizetype end = PlaceholderEnd(text, at, text.size());
        if (end >= 0) {
            if (begin) *begin = at;
            return text.mid(at, end - at + 1);
        }
    }
    return {};
}
