// Ranking the distinct texts of a sort: ASCII weights per locale, collation and ordinal
// ranks, natural-order keys.

#include "filelist/TextRanks.h"

#include <QCollatorSortKey>
#include <numeric>

namespace listsort {

// Gives each printable ASCII character (0x20..0x7e) a weight in collation order. It then tests
// whether comparing strings character by character with these weights can stand in for the
// collator. Any failed test returns before fUsable is set true.
TAsciiWeights::TAsciiWeights(const QCollator& collator) : fLocale(collator.locale().name()) {
    std::vector<char16_t> chars;
    for (char16_t c = 0x20; c < 0x7f; ++c) chars.push_back(c);
    const auto one = [](char16_t c) { return QString(QChar(c)); };
    std::sort(chars.begin(), chars.end(),
              [&](char16_t x, char16_t y) { return collator.compare(one(x), one(y)) < 0; });
    // Weights start at 1 and rise only where neighbours collate differently, so characters the
    // collator treats as equal share a weight. 95 characters fit in quint8.
    quint8 w = 1;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i > 0 && collator.compare(one(chars[i - 1]), one(chars[i])) != 0) ++w;
        fWeight[chars[i]] = w;
    }
    // If a character x weighs less than y, yet x followed by the highest character does not
    // collate below y followed by the lowest, then later characters can outweigh the first
    // difference, and per-character weights would misorder strings.
    const QString lo = one(chars.front()), hi = one(chars.back());
    for (size_t i = 1; i < chars.size(); ++i)
        if (fWeight[chars[i - 1]] != fWeight[chars[i]] &&
            collator.compare(one(chars[i - 1]) + hi, one(chars[i]) + lo) >= 0)
            return;
    // For each lowercase letter x, the two-letter strings formed by x and each letter in collation
    // order must rise strictly, or the weights are rejected.
    std::vector<char16_t> letters;
    for (char16_t c : chars)
        if (c >= u'a' && c <= u'z') letters.push_back(c);
    for (char16_t x : letters)
        for (size_t k = 0; k < letters.size(); ++k) {
            const QString pair = one(x) + one(letters[k]);
            if (k > 0 && collator.compare(pair, one(x) + one(letters[k - 1])) <= 0) return;
            if (k + 1 < letters.size() && collator.compare(pair, one(x) + one(letters[k + 1])) >= 0) return;
        }
    fUsable = true;
}

// Texts whose weight key can be made are ranked by comparing those byte keys. The rest are ranked
// through QCollatorSortKey. The two runs of equal-text classes are then merged with the collator.
// Ranks are dense from 0, and equal texts share one.
std::vector<int> RankTexts(const std::vector<QStringView>& texts, const QCollator& collator) {
    const TAsciiWeights& weights = AsciiWeights(collator);
    std::vector<std::string> fastKeys;
    std::vector<int> fast, slow;
    std::string key;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Only when Key accepts the text is the key used; otherwise the text takes the slower
        // collator path.
        if (weights.Usable() && weights.Key(texts[i], key)) {
            fast.push_back(int(i));
            fastKeys.push_back(key);
        } else {
            slow.push_back(int(i));
        }
    }
    // Classes of equal texts, in order: each a list of text indices.
    std::vector<std::vector<int>> fastClasses, slowClasses;
    {
        // These are positions in fast and fastKeys; each class stores the original text indices
        // through fast.
        std::vector<int> order(fast.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](int x, int y) { return fastKeys[size_t(x)] < fastKeys[size_t(y)]; });
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || fastKeys[size_t(order[i - 1])] != fastKeys[size_t(order[i])])
                fastClasses.emplace_back();
            fastClasses.back().push_back(fast[size_t(order[i])]);
        }
    }
    if (!slow.empty()) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(slow.size());
        for (int i : slow) keys.push_back(collator.sortKey(texts[size_t(i)].toString()));
        std::vector<int> order(slow.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](int x, int y) { return keys[size_t(x)].compare(keys[size_t(y)]) < 0; });
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || keys[size_t(order[i - 1])].compare(keys[size_t(order[i])]) != 0)
                slowClasses.emplace_back();
            slowClasses.back().push_back(slow[size_t(order[i])]);
        }
    }
    std::vector<int> rank(texts.size());
    size_t f = 0, g = 0;
    int r = 0;
    // Each round takes the smaller front class, or both when they collate equal, and gives it the
    // next rank. For example, fast classes [A], [C] and slow class [B] give A 0, B 1, C 2.
    while (f < fastClasses.size() || g < slowClasses.size()) {
        int c;
        if (f == fastClasses.size())
            c = 1;
        else if (g == slowClasses.size())
            c = -1;
        else
            c = collator.compare(texts[size_t(fastClasses[f].front())].toString(),
                                 texts[size_t(slowClasses[g].front())].toString());
        if (c <= 0) {
            for (int i : fastClasses[f]) rank[size_t(i)] = r;
            ++f;
        }
        if (c >= 0) {
            for (int i : slowClasses[g]) rank[size_t(i)] = r;
            ++g;
        }
        ++r;
    }
    return rank;
}

// Compares UTF-16 code units without a locale; ranks are dense. For example, {"b", "a", "b"} gives
// 1, 0, 1.
std::vector<int> RankOrdinal(const std::vector<QStringView>& texts) {
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int x, int y) { return texts[size_t(x)] < texts[size_t(y)]; });
    std::vector<int> rank(order.size());
    int r = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && texts[size_t(order[i - 1])] != texts[size_t(order[i])]) ++r;
        rank[size_t(order[i])] = r;
    }
    return rank;
}

// The end offset pushed here lets key k span fStart[k]..fStart[k+1]. Token 0 ends a key, so each
// key must contain one. Token 1 is followed by a length and that many tokens, all skipped. Any
// other token is a segment id carrying kTextMark; it is replaced by 2 plus that segment's rank,
// which keeps it clear of the markers 0 and 1.
void TNaturalKeys::Finish(const QCollator& collator) {
    fStart.push_back(fTokens.size());
    const std::vector<int> rank = RankTexts(fSegments.Texts(), collator);
    for (size_t k = 0; k + 1 < fStart.size(); ++k) {
        size_t i = fStart[k];
        while (fTokens[i] != 0) {
            if (fTokens[i] == 1) {
                i += 2 + fTokens[i + 1];
            } else {
                fTokens[i] = 2 + char32_t(rank[fTokens[i] & ~kTextMark]);
                ++i;
            }
        }
    }
}

} // namespace listsort
