#include "filelist/ListSort.h"

#include "filelist/ListColumns.h"
#include "model/TextHelpers.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// What each column compares

enum class TKind { Text, Name, Ordinal, Number };

enum class TSource {
    Grp,
    Field,
    AlbumArtist, // ALBUMARTIST, or ARTIST when empty
    FileName,
    Folder,
    FullPath,
    Tagver,
    Mode,
    Codec,
    Time,
    Bitrate,
    Size,
    Samplerate,
    Track,
    Disc,
    Bpm,
    Date,
    HasPicture,
};

struct TStep {
    TKind kind;
    TSource source;
    QString field;
    bool ascending = false; // always ascending, whatever the direction
};

using TChain = std::vector<TStep>;

TStep text(const char* field, bool ascending = false) {
    return {TKind::Text, TSource::Field, QLatin1String(field), ascending};
}
TStep text(TSource s) {
    return {TKind::Text, s, {}, false};
}
TStep number(TSource s, bool ascending = false) {
    return {TKind::Number, s, {}, ascending};
}
TStep name(TSource s) {
    return {TKind::Name, s, {}, false};
}

TChain operator+(TChain a, const TChain& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TChain titleChain() {
    return {text("TITLE"), name(TSource::FullPath)};
}
TChain artistChain() {
    return TChain{text("ARTIST")} + titleChain();
}
TChain albumChain() {
    return TChain{text("ALBUM")} + artistChain();
}
// An album's tracks run in disc, track, title order whatever the direction.
TChain albumOrder() {
    return {text("ALBUM"), text("YEAR", true), number(TSource::Disc, true), number(TSource::Track, true),
            text("TITLE", true)};
}

// The comparison of a column after its group label.
TChain columnChain(int column) {
    switch (column) {
    case lcFilename:
        return {name(TSource::FileName)};
    case lcPath:
        return {name(TSource::Folder), name(TSource::FileName)};
    case lcArtist:
        return artistChain();
    case lcTitle:
        return titleChain();
    case lcTrack:
        return TChain{number(TSource::Track)} + albumChain();
    case lcAlbum:
        return albumOrder();
    case lcYear:
        return TChain{{TKind::Ordinal, TSource::Field, QStringLiteral("YEAR")}} + artistChain();
    case lcTag:
        return TChain{text(TSource::Tagver)} + artistChain();
    case lcLength:
        return TChain{number(TSource::Time)} + titleChain();
    case lcBitRate:
        return TChain{number(TSource::Bitrate)} + titleChain();
    case lcFileSize:
        return TChain{number(TSource::Size)} + titleChain();
    case lcSamplerate:
        return TChain{number(TSource::Samplerate)} + titleChain();
    case lcMode:
        return TChain{text(TSource::Mode)} + titleChain();
    case lcKind:
        return {text(TSource::Codec), name(TSource::FileName)};
    case lcAlbumArtist:
        return TChain{text(TSource::AlbumArtist), text("YEAR", true)} + albumOrder();
    case lcModified:
        return {number(TSource::Date)};
    case lcBPM:
        return TChain{number(TSource::Bpm)} + titleChain();
    case lcDisc:
        return TChain{number(TSource::Disc)} + albumChain();
    case kCoverColumn:
        return TChain{number(TSource::HasPicture)} + titleChain();
    case lcGenre:
    case lcComment:
    case lcComposer:
    case lcPublisher:
    case lcEncodedBy:
    case lcCopyright:
    case lcOrigArtist:
    case lcGrouping:
    case lcLyricist:
    case lcRemixedBy:
    case lcConductor:
    case lcDescription:
    case lcISRC:
    case lcURL:
        return TChain{{TKind::Text, TSource::Field, ColumnField(column)}} + artistChain();
    default:
        // Column 10 and any other: all records equal.
        return {};
    }
}

qint64 asInteger(const QString& s, qint64 fallback) {
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    return ok ? v : fallback;
}

// Keys are stored upper-case by every reader, so an exact match finds them without the
// case-insensitive scan; anything else falls back to it.
QString fieldOf(const TMetaData& r, const QString& key) {
    for (const TTagField& f : r.Fields)
        if (f.id == key) return f.value;
    return r.GetField(key);
}

QString albumArtist(const TMetaData& r) {
    const QString aa = fieldOf(r, QStringLiteral("ALBUMARTIST"));
    return aa.isEmpty() ? fieldOf(r, QStringLiteral("ARTIST")) : aa;
}

QString stringOf(const TMetaData& r, const TStep& s) {
    switch (s.source) {
    case TSource::Grp:
        return r._grp;
    case TSource::Field:
        return fieldOf(r, s.field);
    case TSource::AlbumArtist:
        return albumArtist(r);
    case TSource::FileName:
        return FileNamePart(r.Name);
    case TSource::Folder:
        return FolderPart(r.Name);
    case TSource::FullPath:
        return r.Name;
    case TSource::Tagver:
        return r.Tagver;
    case TSource::Mode:
        return r.Mode;
    case TSource::Codec:
        return r.Codec;
    default:
        return {};
    }
}

qint64 numberOf(const TMetaData& r, const TStep& s) {
    switch (s.source) {
    case TSource::Time:
        return r.Time;
    case TSource::Bitrate:
        return r.Bitrate;
    case TSource::Size:
        return r.Size;
    case TSource::Samplerate:
        return r.Samplerate;
    case TSource::Track:
        return asInteger(fieldOf(r, QStringLiteral("TRACK")), 0);
    case TSource::Disc:
        return asInteger(fieldOf(r, QStringLiteral("DISC")), 0);
    case TSource::Bpm: {
        const QStringList words =
            fieldOf(r, QStringLiteral("BPM")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return words.isEmpty() ? 10000 : asInteger(words.first(), 10000);
    }
    case TSource::Date:
        // Dates less than about 0.43 s apart are equal. Comparing the rounded values (not
        // the rounded difference) keeps the order transitive, which the sort relies on.
        return std::llround(r.Date * 100000.0);
    case TSource::HasPicture:
        return r.PicParam.isEmpty() ? 0 : 1;
    default:
        return 0;
    }
}

int sign(qint64 v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int compareStep(const TMetaData& a, const TMetaData& b, const TStep& s, bool natural) {
    switch (s.kind) {
    case TKind::Number:
        return sign(numberOf(a, s) - numberOf(b, s));
    case TKind::Ordinal:
        return sign(stringOf(a, s).compare(stringOf(b, s)));
    case TKind::Name:
        return CompareNames(stringOf(a, s), stringOf(b, s), natural);
    case TKind::Text:
        return CompareNames(stringOf(a, s), stringOf(b, s), false);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Sort keys. Every distinct text of a step is ranked once (equal ranks for texts the
// comparison finds equal), so the sort itself only compares integers.

// The same collation the text comparison uses: locale-aware and case-insensitive, with
// the language-neutral order in the C locale.
QCollator textCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator c(locale);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(false);
    return c;
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Ranks of texts under the collation; equal ranks for texts it finds equal.
std::vector<int> rankTexts(const QStringList& texts, const QCollator& collator) {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString& t : texts) keys.push_back(collator.sortKey(t));
    std::vector<int> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return keys[size_t(x)].compare(keys[size_t(y)]) < 0; });
    std::vector<int> rank(order.size());
    int r = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[size_t(order[i - 1])].compare(keys[size_t(order[i])]) != 0) ++r;
        rank[size_t(order[i])] = r;
    }
    return rank;
}

// A name cut into digit runs and the text between them, as the natural comparison sees it.
struct TNameKey {
    struct TSeg {
        int textRank = -1;  // -1: a digit run
        QStringView digits; // without leading zeros (one zero kept)
    };
    std::vector<TSeg> segs;
    std::vector<int> zeros; // leading zeros of each digit run
};

int compareNameKeys(const TNameKey& a, const TNameKey& b) {
    const size_t n = std::min(a.segs.size(), b.segs.size());
    for (size_t i = 0; i < n; ++i) {
        const TNameKey::TSeg& x = a.segs[i];
        const TNameKey::TSeg& y = b.segs[i];
        const bool dx = x.textRank < 0, dy = y.textRank < 0;
        if (dx && dy) {
            if (x.digits.size() != y.digits.size()) return x.digits.size() < y.digits.size() ? -1 : 1;
            const int c = x.digits.compare(y.digits);
            if (c != 0) return c < 0 ? -1 : 1;
        } else if (dx != dy) {
            return dx ? -1 : 1; // digits before any other character
        } else if (x.textRank != y.textRank) {
            return x.textRank < y.textRank ? -1 : 1;
        }
    }
    if (a.segs.size() != b.segs.size()) return a.segs.size() > b.segs.size() ? 1 : -1;
    for (size_t i = 0; i < a.zeros.size() && i < b.zeros.size(); ++i)
        if (a.zeros[i] != b.zeros[i]) return a.zeros[i] < b.zeros[i] ? -1 : 1;
    return 0;
}

// Ranks of names under the natural comparison.
std::vector<int> rankNaturalNames(const QStringList& names, const QCollator& collator) {
    QHash<QStringView, int> segIndex;
    QStringList segTexts;
    std::vector<TNameKey> keys(size_t(names.size()));
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString& s = names[k];
        TNameKey& key = keys[size_t(k)];
        qsizetype i = 0;
        while (i < s.size()) {
            qsizetype e = i;
            if (isAsciiDigit(s[i])) {
                while (e < s.size() && isAsciiDigit(s[e])) ++e;
                qsizetype z = i;
                while (z < e - 1 && s[z] == QLatin1Char('0')) ++z;
                key.segs.push_back({-1, QStringView(s).mid(z, e - z)});
                key.zeros.push_back(int(z - i));
            } else {
                while (e < s.size() && !isAsciiDigit(s[e])) ++e;
                const QStringView seg = QStringView(s).mid(i, e - i);
                auto it = segIndex.constFind(seg);
                int id;
                if (it == segIndex.constEnd()) {
                    id = int(segTexts.size());
                    segTexts << seg.toString();
                    segIndex.insert(QStringView(segTexts.last()), id);
                } else {
                    id = it.value();
                }
                key.segs.push_back({id, {}});
            }
            i = e;
        }
    }
    // (The views point at the strings' character data, which moving the list's elements
    // does not move.)
    const std::vector<int> textRank = rankTexts(segTexts, collator);
    for (TNameKey& key : keys)
        for (TNameKey::TSeg& seg : key.segs)
            if (seg.textRank >= 0) seg.textRank = textRank[size_t(seg.textRank)];

    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return compareNameKeys(keys[size_t(x)], keys[size_t(y)]) < 0; });
    std::vector<int> rank(order.size());
    int r = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && compareNameKeys(keys[size_t(order[i - 1])], keys[size_t(order[i])]) != 0) ++r;
        rank[size_t(order[i])] = r;
    }
    return rank;
}

std::vector<int> rankOrdinal(const QStringList& texts) {
    std::vector<int> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int x, int y) { return texts[x].compare(texts[y]) < 0; });
    std::vector<int> rank(order.size());
    int r = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && texts[order[i - 1]] != texts[order[i]]) ++r;
        rank[size_t(order[i])] = r;
    }
    return rank;
}

// Per record and step: a number to compare, filled on first use of the step.
class TKeyTable {
public:
    TKeyTable(const std::vector<TMetaData>& records, const TChain& chain, bool natural)
        : fRecords(records), fChain(chain), fNatural(natural), fValues(chain.size()) {}

    const std::vector<qint64>& Values(size_t step) {
        if (!fValues[step]) fValues[step] = build(fChain[step]);
        return *fValues[step];
    }

private:
    std::vector<qint64> build(const TStep& s) {
        const size_t n = fRecords.size();
        std::vector<qint64> out(n);
        if (s.kind == TKind::Number) {
            for (size_t i = 0; i < n; ++i) out[i] = numberOf(fRecords[i], s);
            return out;
        }
        // Distinct texts first: artists, albums and group labels repeat a lot.
        std::vector<QString> values(n);
        for (size_t i = 0; i < n; ++i) values[i] = stringOf(fRecords[i], s);
        std::unordered_map<std::u16string_view, int> index;
        index.reserve(n);
        QStringList distinct;
        std::vector<int> id(n);
        for (size_t i = 0; i < n; ++i) {
            const std::u16string_view v(reinterpret_cast<const char16_t*>(values[i].utf16()),
                                        size_t(values[i].size()));
            const auto [it, added] = index.try_emplace(v, int(distinct.size()));
            if (added) distinct << values[i];
            id[i] = it->second;
        }
        std::vector<int> rank;
        if (s.kind == TKind::Ordinal)
            rank = rankOrdinal(distinct);
        else if (s.kind == TKind::Name && fNatural)
            rank = rankNaturalNames(distinct, collator());
        else
            rank = rankTexts(distinct, collator());
        for (size_t i = 0; i < n; ++i) out[i] = rank[size_t(id[i])];
        return out;
    }

    const QCollator& collator() {
        if (!fCollator) fCollator = textCollator();
        return *fCollator;
    }

    const std::vector<TMetaData>& fRecords;
    const TChain& fChain;
    bool fNatural;
    std::vector<std::optional<std::vector<qint64>>> fValues;
    std::optional<QCollator> fCollator;
};

TChain fullChain(int column) {
    return TChain{text(TSource::Grp)} + columnChain(column);
}

void applyOrder(std::vector<TMetaData>& records, const std::vector<int>& order) {
    std::vector<TMetaData> sorted;
    sorted.reserve(records.size());
    for (int i : order) sorted.push_back(std::move(records[size_t(i)]));
    records.swap(sorted);
}

} // namespace

// ---------------------------------------------------------------------------------------

void GenerateGroupingParams(TMetaData& r, int column, const QString& currentFolder) {
    r._grp.clear();
    r._grp2.clear();
    auto firstChar = [](const QString& s) -> QString {
        if (s.isEmpty()) return {};
        if (isAsciiDigit(s[0])) return QStringLiteral("0-9");
        // A character outside the basic plane is two code units; keep it whole.
        return s.left(s[0].isHighSurrogate() && s.size() > 1 ? 2 : 1).toUpper();
    };
    switch (column) {
    case lcFilename:
        r._grp = firstChar(FileNamePart(r.Name));
        break;
    case lcPath:
        r._grp = FolderPart(r.Name);
        if (!currentFolder.isEmpty()) r._grp.replace(currentFolder, QString(), Qt::CaseInsensitive);
        break;
    case lcTitle:
        r._grp = firstChar(fieldOf(r, QStringLiteral("TITLE")));
        break;
    case lcAlbum:
        r._grp = fieldOf(r, QStringLiteral("ALBUM"));
        r._grp2 = albumArtist(r);
        break;
    case lcTag:
        r._grp = r.Tagver;
        break;
    case lcLength:
        if (r.Time < 60000) {
            r._grp = QStringLiteral("Short");
            r._grp2 = QStringLiteral("less than minute");
        } else if (r.Time < 300000) {
            r._grp = QStringLiteral("Normal");
            r._grp2 = QStringLiteral("up to 5 min");
        } else if (r.Time <= 600000) {
            r._grp = QStringLiteral("Long");
            r._grp2 = QStringLiteral("up to 10 min");
        } else {
            r._grp = QStringLiteral("Very long");
            r._grp2 = QStringLiteral("more than 10 min");
        }
        break;
    case lcBitRate:
        if (r.Bitrate < 128) {
            r._grp = QStringLiteral("Low");
            r._grp2 = QStringLiteral("less than 128kbps");
        } else if (r.Bitrate <= 192) {
            r._grp = QStringLiteral("Medium");
            r._grp2 = QStringLiteral("between 128kbps and 192kbps");
        } else {
            r._grp = r.Bitrate > 384 ? QStringLiteral("LossLess") : QStringLiteral("High");
            r._grp2 = QStringLiteral("more than 192kbps");
        }
        break;
    case lcFileSize:
        if (r.Size < 1000000) {
            r._grp = QStringLiteral("Small");
            r._grp2 = QStringLiteral("less than 1 MB");
        } else if (r.Size <= 10000000) {
            r._grp = QStringLiteral("Medium");
            r._grp2 = QStringLiteral("up to 10 MB");
        } else {
            r._grp = QStringLiteral("Large");
            r._grp2 = QStringLiteral("more than 10 MB");
        }
        break;
    case lcMode:
        r._grp = r.Mode;
        break;
    case lcKind:
        r._grp = r.Codec;
        break;
    case lcSamplerate:
        r._grp = QString::number(r.Samplerate) + QStringLiteral(" Hz");
        break;
    case lcAlbumArtist:
        r._grp = albumArtist(r);
        break;
    case kShuffleColumn:
        r._grp = QString::number(QRandomGenerator::global()->bounded(100));
        break;
    case kCoverColumn:
        r._grp = r.PicParam.isEmpty() ? QStringLiteral("[no pictures]") : QStringLiteral("PICTURES");
        break;
    case lcArtist:
    case lcYear:
    case lcGenre:
    case lcComment:
    case lcComposer:
    case lcPublisher:
    case lcEncodedBy:
    case lcCopyright:
    case lcOrigArtist:
    case lcGrouping:
    case lcLyricist:
    case lcRemixedBy:
    case lcConductor:
    case lcDescription:
    case lcISRC:
    case lcURL:
        r._grp = fieldOf(r, ColumnField(column));
        break;
    default:
        break;
    }
}

int CompareRecords(const TMetaData& a, const TMetaData& b, int column, int direction, bool natural) {
    for (const TStep& s : fullChain(column)) {
        const int c = compareStep(a, b, s, natural);
        if (c != 0) return s.ascending ? c : c * direction;
    }
    return 0;
}

void SortFileList(TRecordList& list, int column, int direction, bool natural) {
    std::vector<TMetaData>& records = list.Records();
    if (records.size() < 2) return;
    const TChain chain = fullChain(column);
    TKeyTable keys(records, chain, natural);
    std::vector<int> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int x, int y) {
        for (size_t s = 0; s < chain.size(); ++s) {
            const std::vector<qint64>& v = keys.Values(s);
            const qint64 a = v[size_t(x)], b = v[size_t(y)];
            if (a != b) return ((a < b) ? -1 : 1) * (chain[s].ascending ? 1 : direction) < 0;
        }
        return false;
    });
    applyOrder(records, order);
}

void GroupFileList(TRecordList& list, int column, int& direction, bool natural,
                   const QString& currentFolder) {
    for (TMetaData& r : list.Records()) GenerateGroupingParams(r, column, currentFolder);
    if (direction == 0) {
        direction = 1;
        return;
    }
    SortFileList(list, column, direction, natural);
}

void ShuffleFileList(TRecordList& list, const QSet<int>* shown) {
    std::vector<TMetaData>& records = list.Records();
    for (size_t i = 0; i < records.size(); ++i) {
        if (shown && !shown->contains(int(i))) continue;
        records[i]._grp.clear();
        records[i]._grp2.clear();
        records[i]._idx = QRandomGenerator::global()->bounded(100);
    }
    std::vector<int> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return records[size_t(x)]._idx < records[size_t(y)]._idx; });
    applyOrder(records, order);
}

void HeaderClick(TRecordList& list, TSortState& state, int column, const QString& currentFolder) {
    state.Direction = column == state.Column ? -state.Direction : 1;
    if (column == kShuffleColumn) {
        ShuffleFileList(list);
        return;
    }
    state.Column = column;
    GroupFileList(list, column, state.Direction, state.Natural, currentFolder);
}
