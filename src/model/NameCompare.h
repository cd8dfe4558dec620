#pragma once
// Comparing names as the file list and the folder scan order them: locale-aware and
// case-insensitive, optionally "natural" (digit runs compare as numbers).

#include <QCollator>
#include <QString>
#include <QStringView>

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
