#pragma once
// Turning the texts a sort compares into integers: equal texts share one id, distinct texts
// get ranks under the collation (printable ASCII through per-character weights, the rest
// through the collator's keys) or by character codes, and names under the natural comparison
// become token strings. The fast sorter compares these instead of the texts. Only filelist
// includes this.

#include "model/NameCompare.h"
#include "model/QuickHash.h"

#include <QCollator>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace listsort {

// Gives equal texts one id; fills the distinct texts in order of first appearance. An
// open-addressing table sized to the distinct texts (not to the records) stays in cache
// when a column has few values, and a multiply-mix hash over 8-byte words is far cheaper
// than a keyed hash for the short texts of tags.
class TDistinct {
public:
    explicit TDistinct(size_t expected) { fTexts.reserve(std::min<size_t>(expected, 1024)); }
    int Id(QStringView text) {
        return Intern(text, [&] { return text; });
    }
    // The id of a text; a new text is stored as the view store() returns (its equal, kept
    // alive by the caller), so a caller can keep its own copy only for new texts.
    template <class Store> int Intern(QStringView text, const Store& store) {
        const quint32 h = hashOf(text);
        const size_t mask = fSlots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            TSlot& slot = fSlots[i];
            if (slot.id < 0) {
                const int id = int(fTexts.size());
                fTexts.push_back(store());
                slot = {h, id};
                if (fTexts.size() * 2 > fSlots.size()) grow();
                return id;
            }
            if (slot.hash == h && same(fTexts[size_t(slot.id)], text)) return slot.id;
        }
    }
    const std::vector<QStringView>& Texts() const { return fTexts; }

private:
    struct TSlot {
        quint32 hash = 0;
        int id = -1;
    };

    static bool same(QStringView a, QStringView b) {
        return a.size() == b.size() &&
               (a.data() == b.data() || std::memcmp(a.data(), b.data(), size_t(a.size()) * 2) == 0);
    }

    static quint32 hashOf(QStringView text) {
        const quint64 h = QuickHash(reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2);
        return quint32(h ^ (h >> 32));
    }

    void grow() {
        std::vector<TSlot> old(fSlots.size() * 2);
        old.swap(fSlots);
        const size_t mask = fSlots.size() - 1;
        for (const TSlot& s : old) {
            if (s.id < 0) continue;
            size_t i = s.hash & mask;
            while (fSlots[i].id >= 0) i = (i + 1) & mask;
            fSlots[i] = s;
        }
    }

    std::vector<TSlot> fSlots = std::vector<TSlot>(64);
    std::vector<QStringView> fTexts;
};

// Collation keys of printable ASCII text without the collator: one weight per character,
// compared element by element. That only holds where the collation compares such text
// character by character on its first level, which is checked once per locale: the
// characters' order comes from the collator itself; characters that differ only on a
// later level, or letter pairs that sort as one unit, turn the table off.
class TAsciiWeights {
public:
    explicit TAsciiWeights(const QCollator& collator);

    const QString& Locale() const { return fLocale; }
    bool Usable() const { return fUsable; }

    // Compares two texts into c; false when either is not printable ASCII.
    bool Compare(QStringView a, QStringView b, int& c) const {
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t x = a[i].unicode(), y = b[i].unicode();
            if (x < 0x20 || x >= 0x7f || y < 0x20 || y >= 0x7f) return false;
            if (fWeight[x] != fWeight[y]) {
                // The rest must be printable ASCII too for the weights to decide.
                for (qsizetype k = i + 1; k < a.size(); ++k)
                    if (a[k].unicode() < 0x20 || a[k].unicode() >= 0x7f) return false;
                for (qsizetype k = i + 1; k < b.size(); ++k)
                    if (b[k].unicode() < 0x20 || b[k].unicode() >= 0x7f) return false;
                c = fWeight[x] < fWeight[y] ? -1 : 1;
                return true;
            }
        }
        for (qsizetype k = n; k < a.size(); ++k)
            if (a[k].unicode() < 0x20 || a[k].unicode() >= 0x7f) return false;
        for (qsizetype k = n; k < b.size(); ++k)
            if (b[k].unicode() < 0x20 || b[k].unicode() >= 0x7f) return false;
        c = a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
        return true;
    }

    // The key of a text; false when the text is not printable ASCII.
    bool Key(QStringView text, std::string& key) const {
        key.resize(size_t(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c < 0x20 || c >= 0x7f) return false;
            key[size_t(i)] = char(fWeight[c]);
        }
        return true;
    }

private:
    QString fLocale;
    bool fUsable = false;
    std::array<quint8, 128> fWeight{};
};

// The weights of the collator's locale, made once per thread and locale.
inline const TAsciiWeights& AsciiWeights(const QCollator& collator) {
    thread_local std::optional<TAsciiWeights> weights;
    if (!weights || weights->Locale() != collator.locale().name()) weights.emplace(collator);
    return *weights;
}

// Ranks of distinct texts under the collation; equal ranks for texts it finds equal.
// Printable ASCII texts are ordered by their weights, the others by the collator's keys,
// and the two orders are merged through the collator.
std::vector<int> RankTexts(const std::vector<QStringView>& texts, const QCollator& collator);

// Ranks of distinct texts by character codes.
std::vector<int> RankOrdinal(const std::vector<QStringView>& texts);

// Natural-order keys of names as token strings whose element-wise order is the natural
// comparison's: a digit run is 1, its length without leading zeros, then its digits
// (digits come before any text); a text run is 2 + its collation rank; the end is 0,
// followed by the leading-zero count of each digit run, which only decides between
// names equal in everything else.
class TNaturalKeys {
public:
    void Add(QStringView s) {
        fStart.push_back(fTokens.size());
        fZeros.clear();
        qsizetype i = 0;
        while (i < s.size()) {
            qsizetype e = i;
            if (IsAsciiDigit(s[i])) {
                while (e < s.size() && IsAsciiDigit(s[e])) ++e;
                qsizetype z = i;
                while (z < e - 1 && s[z] == QLatin1Char('0')) ++z;
                fTokens.push_back(1);
                fTokens.push_back(char32_t(e - z));
                for (qsizetype k = z; k < e; ++k) fTokens.push_back(s[k].unicode());
                fZeros.push_back(char32_t(z - i));
            } else {
                while (e < s.size() && !IsAsciiDigit(s[e])) ++e;
                fTokens.push_back(kTextMark | char32_t(fSegments.Id(s.mid(i, e - i))));
            }
            i = e;
        }
        fTokens.push_back(0);
        fTokens.insert(fTokens.end(), fZeros.begin(), fZeros.end());
    }

    // Replaces the text ids by their ranks; call once after the last Add.
    void Finish(const QCollator& collator);

    std::u32string_view Key(size_t k) const {
        return std::u32string_view(fTokens.data() + fStart[k], fStart[k + 1] - fStart[k]);
    }

private:
    static constexpr char32_t kTextMark = 0x80000000u;
    std::vector<char32_t> fTokens;
    std::vector<size_t> fStart;
    std::vector<char32_t> fZeros;
    TDistinct fSegments{64};
};

} // namespace listsort
