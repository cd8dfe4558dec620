#include "filelist/ListSort.h"

#include "filelist/ListColumns.h"
#include "model/NameCompare.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QHash>
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// The column table: for each sort column, how its group labels are made and what it
// compares after them. Both the labels and the two comparisons below read it.

enum class TKind { None, Text, Name, Ordinal, Number };

enum class TSource {
    None,
    Grp,
    Field,       // the named field
    ColumnField, // the field the column shows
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
    TKind kind = TKind::None;
    TSource source = TSource::None;
    const char* field = nullptr;
    bool ascending = false; // always ascending, whatever the direction
};

enum class TGroup {
    None,
    FileNameInitial,
    Folder,
    ColumnField,
    TitleInitial,
    AlbumWithArtist,
    Tagver,
    LengthClass,
    BitrateClass,
    SizeClass,
    Mode,
    Codec,
    Samplerate,
    AlbumArtist,
    Random,
    Cover,
};

// The tie-breaks after a column's own comparison.
enum class TTies {
    None,
    FileName,    // the file name rule of column 0
    Path,        // full path by name comparison
    Title,       // TITLE, then the full path
    Artist,      // ARTIST, then the title chain
    Album,       // ALBUM, then the artist chain
    AlbumTracks, // YEAR, DISC, TRACK, TITLE, all ascending
    AlbumOrder,  // ALBUM, then the album's tracks
    YearAlbum,   // YEAR ascending, then the album order
};

struct TColumnRule {
    int column;
    TGroup group;
    TStep first; // kind None: all records compare equal
    TTies ties;
};

constexpr TStep text(TSource s, const char* field = nullptr) {
    return {TKind::Text, s, field, false};
}
constexpr TStep number(TSource s) {
    return {TKind::Number, s, nullptr, false};
}
constexpr TStep name(TSource s) {
    return {TKind::Name, s, nullptr, false};
}
constexpr TStep kColumnText = text(TSource::ColumnField);

// Columns not listed (10 and any unknown number) get no labels and compare all equal.
constexpr TColumnRule kRules[] = {
    {lcFilename, TGroup::FileNameInitial, name(TSource::FileName), TTies::None},
    {lcPath, TGroup::Folder, name(TSource::Folder), TTies::FileName},
    {lcArtist, TGroup::ColumnField, kColumnText, TTies::Title},
    {lcTitle, TGroup::TitleInitial, kColumnText, TTies::Path},
    {lcTrack, TGroup::None, number(TSource::Track), TTies::Album},
    {lcAlbum, TGroup::AlbumWithArtist, kColumnText, TTies::AlbumTracks},
    {lcYear, TGroup::ColumnField, {TKind::Ordinal, TSource::ColumnField}, TTies::Artist},
    {lcGenre, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcComment, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcTag, TGroup::Tagver, text(TSource::Tagver), TTies::Artist},
    {lcLength, TGroup::LengthClass, number(TSource::Time), TTies::Title},
    {lcBitRate, TGroup::BitrateClass, number(TSource::Bitrate), TTies::Title},
    {lcFileSize, TGroup::SizeClass, number(TSource::Size), TTies::Title},
    {lcMode, TGroup::Mode, text(TSource::Mode), TTies::Title},
    {lcSamplerate, TGroup::Samplerate, number(TSource::Samplerate), TTies::Title},
    {lcKind, TGroup::Codec, text(TSource::Codec), TTies::FileName},
    {lcAlbumArtist, TGroup::AlbumArtist, text(TSource::AlbumArtist), TTies::YearAlbum},
    {lcModified, TGroup::None, number(TSource::Date), TTies::None},
    {lcBPM, TGroup::None, number(TSource::Bpm), TTies::Title},
    {lcComposer, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcDisc, TGroup::None, number(TSource::Disc), TTies::Album},
    {lcPublisher, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcEncodedBy, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcCopyright, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcOrigArtist, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcGrouping, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcLyricist, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcRemixedBy, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcConductor, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcDescription, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcISRC, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcURL, TGroup::ColumnField, kColumnText, TTies::Artist},
    {kShuffleColumn, TGroup::Random, {}, TTies::None},
    {kCoverColumn, TGroup::Cover, number(TSource::HasPicture), TTies::Title},
};

const TColumnRule& ruleOf(int column) {
    static constexpr TColumnRule kNone{-1, TGroup::None, {}, TTies::None};
    static const std::array<const TColumnRule*, kCoverColumn + 1> kByColumn = [] {
        std::array<const TColumnRule*, kCoverColumn + 1> a{};
        a.fill(&kNone);
        for (const TColumnRule& rule : kRules) a[size_t(rule.column)] = &rule;
        return a;
    }();
    return column >= 0 && column <= kCoverColumn ? *kByColumn[size_t(column)] : kNone;
}

// A step with the column's own field filled in.
struct TBoundStep {
    TKind kind;
    TSource source;
    QString field;
    bool ascending;
};

using TChain = std::vector<TBoundStep>;

void appendTies(TChain& chain, TTies ties) {
    auto add = [&](TKind kind, TSource source, const char* field = nullptr, bool ascending = false) {
        chain.push_back({kind, source, field ? QString::fromLatin1(field) : QString(), ascending});
    };
    switch (ties) {
    case TTies::None:
        break;
    case TTies::FileName:
        add(TKind::Name, TSource::FileName);
        break;
    case TTies::Path:
        add(TKind::Name, TSource::FullPath);
        break;
    case TTies::Title:
        add(TKind::Text, TSource::Field, "TITLE");
        appendTies(chain, TTies::Path);
        break;
    case TTies::Artist:
        add(TKind::Text, TSource::Field, "ARTIST");
        appendTies(chain, TTies::Title);
        break;
    case TTies::Album:
        add(TKind::Text, TSource::Field, "ALBUM");
        appendTies(chain, TTies::Artist);
        break;
    case TTies::AlbumTracks:
        // An album's tracks run in disc, track, title order whatever the direction.
        add(TKind::Text, TSource::Field, "YEAR", true);
        add(TKind::Number, TSource::Disc, nullptr, true);
        add(TKind::Number, TSource::Track, nullptr, true);
        add(TKind::Text, TSource::Field, "TITLE", true);
        break;
    case TTies::AlbumOrder:
        add(TKind::Text, TSource::Field, "ALBUM");
        appendTies(chain, TTies::AlbumTracks);
        break;
    case TTies::YearAlbum:
        add(TKind::Text, TSource::Field, "YEAR", true);
        appendTies(chain, TTies::AlbumOrder);
        break;
    }
}

// The group label first, then the column's comparison and its tie-breaks.
TChain fullChain(int column) {
    const TColumnRule& rule = ruleOf(column);
    TChain chain{{TKind::Text, TSource::Grp, {}, false}};
    if (rule.first.kind == TKind::None) return chain;
    const TStep& f = rule.first;
    if (f.source == TSource::ColumnField)
        chain.push_back({f.kind, TSource::Field, ColumnField(column), f.ascending});
    else
        chain.push_back({f.kind, f.source, QString(), f.ascending});
    appendTies(chain, rule.ties);
    return chain;
}

// The chain without the steps that cannot tell apart what the steps before them left
// tied: a first step comparing the very text of the group label, and repeated steps.
TChain fastChain(int column) {
    const TColumnRule& rule = ruleOf(column);
    TChain chain = fullChain(column);
    const bool labelIsFirst =
        rule.first.kind == TKind::Text &&
        ((rule.group == TGroup::ColumnField && rule.first.source == TSource::ColumnField) ||
         (rule.group == TGroup::AlbumArtist && rule.first.source == TSource::AlbumArtist) ||
         (rule.group == TGroup::Tagver && rule.first.source == TSource::Tagver) ||
         (rule.group == TGroup::Mode && rule.first.source == TSource::Mode) ||
         (rule.group == TGroup::Codec && rule.first.source == TSource::Codec));
    if (labelIsFirst && chain.size() > 1) chain.erase(chain.begin() + 1);
    TChain out;
    for (const TBoundStep& s : chain) {
        const bool repeated = std::any_of(out.begin(), out.end(), [&](const TBoundStep& o) {
            return o.kind == s.kind && o.source == s.source && o.field == s.field &&
                   o.ascending == s.ascending;
        });
        if (!repeated) out.push_back(s);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Reading values

qint64 asInteger(QStringView s, qint64 fallback) {
    // Plain digits (nearly every track and disc number) without the general parser.
    if (!s.isEmpty() && s.size() <= 18) {
        qint64 v = 0;
        qsizetype i = 0;
        for (; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9') break;
            v = v * 10 + (c - u'0');
        }
        if (i == s.size()) return v;
    }
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    return ok ? v : fallback;
}

// Whether a field key matches case-insensitively, as GetField compares them. Keys are
// short and nearly always ASCII, so only other characters go to the full comparison.
bool sameKey(QStringView id, QStringView key) {
    if (id.size() != key.size()) return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t a = id[i].unicode(), b = key[i].unicode();
        if (a == b) continue;
        if (a >= 128 || b >= 128) return id.compare(key, Qt::CaseInsensitive) == 0;
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a) != lower(b)) return false;
    }
    return true;
}

// The value of the first field whose key matches (GetField without its copies).
const QString& fieldOf(const TMetaData& r, QStringView key) {
    static const QString kEmpty;
    for (const TTagField& f : r.Fields)
        if (sameKey(f.id, key)) return f.value;
    return kEmpty;
}

const QString& albumArtist(const TMetaData& r) {
    const QString& aa = fieldOf(r, u"ALBUMARTIST");
    return aa.isEmpty() ? fieldOf(r, u"ARTIST") : aa;
}

// Where the file name starts: after the last separator (0 when none). A plain backward
// scan; the library's general search costs several times more on these short paths.
qsizetype nameStart(const QString& path) {
    const QChar* p = path.constData();
    for (qsizetype i = path.size(); i > 0; --i)
        if (p[i - 1].unicode() == u'/') return i;
    return 0;
}

QStringView fileNameOf(const QString& path) {
    return QStringView(path).mid(nameStart(path));
}

QStringView folderOf(const QString& path) {
    return QStringView(path).left(nameStart(path));
}

QStringView stringOf(const TMetaData& r, const TBoundStep& s) {
    switch (s.source) {
    case TSource::Grp:
        return r._grp;
    case TSource::Field:
        return fieldOf(r, s.field);
    case TSource::AlbumArtist:
        return albumArtist(r);
    case TSource::FileName:
        return fileNameOf(r.Name);
    case TSource::Folder:
        return folderOf(r.Name);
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

// The first blank-separated word as a number; 10,000 when it is none.
qint64 bpmOf(QStringView bpm) {
    qsizetype i = 0;
    while (i < bpm.size() && bpm[i] == QLatin1Char(' ')) ++i;
    qsizetype e = i;
    while (e < bpm.size() && bpm[e] != QLatin1Char(' ')) ++e;
    return e > i ? asInteger(bpm.mid(i, e - i), 10000) : 10000;
}

qint64 numberOf(const TMetaData& r, const TBoundStep& s) {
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
        return asInteger(fieldOf(r, u"TRACK"), 0);
    case TSource::Disc:
        return asInteger(fieldOf(r, u"DISC"), 0);
    case TSource::Bpm:
        return bpmOf(fieldOf(r, u"BPM"));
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

// One step of the comparison, straight from the records: the reference the fast sort
// below must agree with.
int compareStep(const TMetaData& a, const TMetaData& b, const TBoundStep& s, bool natural) {
    switch (s.kind) {
    case TKind::None:
        return 0;
    case TKind::Number:
        return sign(numberOf(a, s) - numberOf(b, s));
    case TKind::Ordinal:
        return sign(QStringView(stringOf(a, s)).compare(stringOf(b, s)));
    case TKind::Name:
        return CompareNames(stringOf(a, s).toString(), stringOf(b, s).toString(), natural);
    case TKind::Text:
        return CompareNames(stringOf(a, s).toString(), stringOf(b, s).toString(), false);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// The fast sort. Records are ordered one step of the chain at a time: the first step
// sorts the whole list, each later step only the runs the steps before it left tied, so
// most records never need their later (and dearer) keys. Each step turns its values
// into integers once: texts are ranked through collation keys of their distinct values,
// names under the natural comparison become token strings compared element by element.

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
        const char* p = reinterpret_cast<const char*>(text.utf16());
        size_t n = size_t(text.size()) * 2;
        quint64 h = 0x9E3779B97F4A7C15ull ^ n;
        while (n >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
            p += 8;
            n -= 8;
        }
        if (n > 0) {
            quint64 w = 0;
            std::memcpy(&w, p, n);
            h = (h ^ w) * 0x94D049BB133111EBull;
        }
        h ^= h >> 32;
        return quint32(h);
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
    explicit TAsciiWeights(const QCollator& collator) : fLocale(collator.locale().name()) {
        std::vector<char16_t> chars;
        for (char16_t c = 0x20; c < 0x7f; ++c) chars.push_back(c);
        const auto one = [](char16_t c) { return QString(QChar(c)); };
        std::sort(chars.begin(), chars.end(),
                  [&](char16_t x, char16_t y) { return collator.compare(one(x), one(y)) < 0; });
        quint8 w = 1;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (i > 0 && collator.compare(one(chars[i - 1]), one(chars[i])) != 0) ++w;
            fWeight[chars[i]] = w;
        }
        const QString lo = one(chars.front()), hi = one(chars.back());
        for (size_t i = 1; i < chars.size(); ++i)
            if (fWeight[chars[i - 1]] != fWeight[chars[i]] &&
                collator.compare(one(chars[i - 1]) + hi, one(chars[i]) + lo) >= 0)
                return;
        std::vector<char16_t> letters;
        for (char16_t c : chars)
            if (c >= u'a' && c <= u'z') letters.push_back(c);
        for (char16_t x : letters)
            for (size_t k = 0; k < letters.size(); ++k) {
                const QString pair = one(x) + one(letters[k]);
                if (k > 0 && collator.compare(pair, one(x) + one(letters[k - 1])) <= 0) return;
                if (k + 1 < letters.size() && collator.compare(pair, one(x) + one(letters[k + 1])) >= 0)
                    return;
            }
        fUsable = true;
    }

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

const TAsciiWeights& asciiWeights(const QCollator& collator) {
    thread_local std::optional<TAsciiWeights> weights;
    if (!weights || weights->Locale() != collator.locale().name()) weights.emplace(collator);
    return *weights;
}

// Ranks of distinct texts under the collation; equal ranks for texts it finds equal.
// Printable ASCII texts are ordered by their weights, the others by the collator's keys,
// and the two orders are merged through the collator.
std::vector<int> rankTexts(const std::vector<QStringView>& texts, const QCollator& collator) {
    const TAsciiWeights& weights = asciiWeights(collator);
    std::vector<std::string> fastKeys;
    std::vector<int> fast, slow;
    std::string key;
    for (size_t i = 0; i < texts.size(); ++i) {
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

// Ranks of distinct texts by character codes.
std::vector<int> rankOrdinal(const std::vector<QStringView>& texts) {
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
    void Finish(const QCollator& collator) {
        fStart.push_back(fTokens.size());
        const std::vector<int> rank = rankTexts(fSegments.Texts(), collator);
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

} // namespace

// ---------------------------------------------------------------------------------------
// Values kept per record between sorts. Each compared value (a field, a part of the path,
// a number) becomes, once per record, an id into the column's distinct texts or a number;
// ranks of the distinct texts are made once until new texts arrive. A later sort by the
// same column, or by another one that breaks ties with it, then reads compact arrays
// instead of every record's scattered texts. A record's values are read again when the
// list marks it changed (see TRecordList).
struct TSortCache {
    struct TColumn {
        TSource source;
        QString field;
        quint64 epoch = ~quint64(0);
        std::vector<quint64> stamps; // per record: the change mark its value was read at
        std::vector<int> ids;        // per record: the id of its text
        std::vector<qint64> numbers; // per record: its number
        std::vector<QString> owners; // keep the distinct texts' characters alive (shared with the records)
        TDistinct index{64};         // the distinct texts: views into owners
        std::vector<int> rankText, rankOrdinal, rankNatural; // empty until needed
        QString rankLocale;

        void Reset(quint64 listEpoch, size_t n) {
            epoch = listEpoch;
            stamps.assign(n, ~quint64(0));
            ids.assign(n, -1);
            numbers.assign(n, 0);
            owners.clear();
            index = TDistinct(64);
            dropRanks();
        }
        void dropRanks() {
            rankText.clear();
            rankOrdinal.clear();
            rankNatural.clear();
        }
        // text: all or part of owner, whose copy keeps the characters alive when it is new.
        int Intern(QStringView text, const QString& owner) {
            return index.Intern(text, [&] {
                owners.push_back(owner);
                dropRanks();
                return text;
            });
        }
        size_t TextCount() const { return index.Texts().size(); }
    };
    std::vector<std::unique_ptr<TColumn>> columns;
};

// The sorter's access to the list without marking its records changed.
struct TRecordListAccess {
    // The stored records, by slot.
    static std::vector<TMetaData>& Records(TRecordList& list) { return list.fRecords; }
    // The slots in list order.
    static std::vector<int> Order(const TRecordList& list) {
        if (!list.fOrder.empty()) return list.fOrder;
        std::vector<int> order(list.fRecords.size());
        std::iota(order.begin(), order.end(), 0);
        return order;
    }
    static void SetOrder(TRecordList& list, std::vector<int> order) { list.fOrder = std::move(order); }
    static quint64 Epoch(const TRecordList& list) { return list.fEpoch; }
    static std::vector<quint64>& Stamps(TRecordList& list) {
        if (list.fStamps.size() != list.fRecords.size()) {
            ++list.fEpoch;
            list.fStamps.assign(list.fRecords.size(), 0);
        }
        return list.fStamps;
    }
    static TSortCache& Cache(TRecordList& list) {
        if (!list.fSortCache) list.fSortCache = std::make_shared<TSortCache>();
        return *list.fSortCache;
    }
};

namespace {

// Whether a step's values come from the record's field list.
bool fromFields(TSource s) {
    return s == TSource::Field || s == TSource::AlbumArtist || s == TSource::Track || s == TSource::Disc ||
           s == TSource::Bpm;
}

// Whether a step's values can be kept between sorts: all but the group label, which is
// made anew before each sort.
bool cacheable(const TBoundStep& s) {
    return s.kind != TKind::None && s.source != TSource::Grp && s.source != TSource::None;
}

// Asks for the scattered data of the records a loop over slots reaches soon: the field
// list of the one at slot j, and the field texts of the one at j - 4, whose field list has
// arrived by then. Records lie in slot order, their texts anywhere in memory.
void fetchAhead(const std::vector<TMetaData>& records, size_t j) {
    __builtin_prefetch(records[j].Fields.constData());
    if (j < 4) return;
    const TMetaData& r = records[j - 4];
    for (const TTagField& field : r.Fields) {
        __builtin_prefetch(field.id.constData());
        __builtin_prefetch(field.value.constData());
    }
}

// The group labels of every record as ids into their distinct texts, made with the labels
// so the sort need not hash them again.
struct TLabelIds {
    std::vector<int> ids;           // per slot
    std::vector<QStringView> texts; // views of the records' shared label texts
};

class TSorter {
public:
    TSorter(TRecordList& list, const TChain& chain, bool natural)
        : fList(list), fRecords(TRecordListAccess::Records(list)), fNatural(natural),
          fOrder(TRecordListAccess::Order(list)), fKey(fRecords.size()) {
        if (fOrder.size() > 1) fRuns.push_back({0, fOrder.size()});
        // Sizes the list's change marks (a new epoch when they were dropped) before any
        // kept column is checked against them.
        TRecordListAccess::Stamps(fList);
        const auto want = [&](const QString& key) {
            qsizetype j = fFieldKeys.indexOf(key);
            if (j < 0) {
                j = fFieldKeys.size();
                fFieldKeys << key;
            }
            return int(j);
        };
        for (const TBoundStep& st : chain) {
            if (!cacheable(st) || !fromFields(st.source)) continue;
            if (std::any_of(fFieldSteps.begin(), fFieldSteps.end(), [&](const TFieldStep& f) {
                    return f.step.source == st.source && f.step.field == st.field;
                }))
                continue;
            TFieldStep f{st, -1, -1};
            switch (st.source) {
            case TSource::Field:
                f.key = want(st.field);
                break;
            case TSource::AlbumArtist:
                f.key = want(QStringLiteral("ALBUMARTIST"));
                f.key2 = want(QStringLiteral("ARTIST"));
                break;
            case TSource::Track:
                f.key = want(QStringLiteral("TRACK"));
                break;
            case TSource::Disc:
                f.key = want(QStringLiteral("DISC"));
                break;
            default:
                f.key = want(QStringLiteral("BPM"));
                break;
            }
            fFieldSteps.push_back(f);
        }
    }

    // Orders every run still tied by one more step; false when nothing is tied any more.
    // Kept values give every record a key at once; the group label's small runs compare
    // the labels directly, large ones through keys made once per record.
    bool Refine(const TBoundStep& s, int direction) {
        if (fRuns.empty()) return false;
        if (s.kind == TKind::None) return true;
        const int sign = s.ascending ? 1 : direction;
        std::vector<TRun> next;
        const auto byKey = [&](int x, int y) { return fKey[size_t(x)] < fKey[size_t(y)]; };

        if (s.source == TSource::Grp && fLabels) {
            const std::vector<int> rank = rankTexts(fLabels->texts, collator());
            for (const TRun& run : fRuns)
                for (size_t k = run.b; k < run.e; ++k)
                    fKey[size_t(fOrder[k])] = qint64(sign) * rank[size_t(fLabels->ids[size_t(fOrder[k])])];
            for (const TRun& run : fRuns) sortRun(run, byKey, next);
            fRuns.swap(next);
            return !fRuns.empty();
        }

        if (cacheable(s)) {
            TSortCache::TColumn& col = column(s);
            const bool natural = s.kind == TKind::Name && fNatural;
            if (s.kind == TKind::Number) {
                for (const TRun& run : fRuns)
                    for (size_t k = run.b; k < run.e; ++k)
                        fKey[size_t(fOrder[k])] = sign * col.numbers[size_t(fOrder[k])];
                for (const TRun& run : fRuns) sortRun(run, byKey, next);
            } else if (ranksReady(col, s.kind) || tied() * 4 >= fRecords.size()) {
                const std::vector<int>& rank = ranks(col, s.kind);
                for (const TRun& run : fRuns)
                    for (size_t k = run.b; k < run.e; ++k)
                        fKey[size_t(fOrder[k])] = qint64(sign) * rank[size_t(col.ids[size_t(fOrder[k])])];
                for (const TRun& run : fRuns) sortRun(run, byKey, next);
            } else {
                // Only small runs are left (a late tie-break): ranking every distinct text
                // would cost more than comparing these few records' texts directly.
                const auto direct = [&](int x, int y) {
                    const int a = col.ids[size_t(x)], b = col.ids[size_t(y)];
                    if (a == b) return false;
                    const QStringView ta = col.index.Texts()[size_t(a)], tb = col.index.Texts()[size_t(b)];
                    int c;
                    if (s.kind == TKind::Ordinal)
                        c = ta.compare(tb);
                    else if (natural)
                        c = compareNatural(ta, tb);
                    else
                        c = compareText(ta, tb);
                    return (sign > 0 ? c : -c) < 0;
                };
                for (const TRun& run : fRuns) sortRun(run, direct, next);
            }
            fRuns.swap(next);
            return !fRuns.empty();
        }

        if (s.kind == TKind::Number) {
            for (const TRun& run : fRuns)
                for (size_t k = run.b; k < run.e; ++k)
                    fKey[size_t(fOrder[k])] = sign * ::numberOf(fRecords[size_t(fOrder[k])], s);
            for (const TRun& run : fRuns) sortRun(run, byKey, next);
            fRuns.swap(next);
            return !fRuns.empty();
        }

        std::vector<int> pending;
        for (const TRun& run : fRuns)
            if (run.e - run.b > kSmallRun)
                pending.insert(pending.end(), fOrder.begin() + run.b, fOrder.begin() + run.e);

        const bool natural = s.kind == TKind::Name && fNatural;
        const auto direct = [&](int x, int y) {
            const QStringView a = textOf(x, s), b = textOf(y, s);
            int c;
            if (s.kind == TKind::Ordinal)
                c = a.compare(b);
            else if (natural)
                c = compareNatural(a, b);
            else
                c = compareText(a, b);
            return (sign > 0 ? c : -c) < 0;
        };

        if (natural) {
            TNaturalKeys keys;
            for (int i : pending) keys.Add(textOf(i, s));
            keys.Finish(collator());
            // fKey maps a record to its key's slot.
            for (size_t k = 0; k < pending.size(); ++k) fKey[size_t(pending[k])] = qint64(k);
            const auto byName = [&](int x, int y) {
                const int c = keys.Key(size_t(fKey[size_t(x)])).compare(keys.Key(size_t(fKey[size_t(y)])));
                return (sign > 0 ? c : -c) < 0;
            };
            for (const TRun& run : fRuns) {
                if (run.e - run.b > kSmallRun)
                    sortRun(run, byName, next);
                else
                    sortRun(run, direct, next);
            }
        } else {
            if (!pending.empty()) {
                TDistinct distinct(pending.size());
                std::vector<int> id(pending.size());
                for (size_t k = 0; k < pending.size(); ++k) id[k] = distinct.Id(textOf(pending[k], s));
                const std::vector<int> rank = s.kind == TKind::Ordinal
                                                  ? rankOrdinal(distinct.Texts())
                                                  : rankTexts(distinct.Texts(), collator());
                for (size_t k = 0; k < pending.size(); ++k)
                    fKey[size_t(pending[k])] = qint64(sign) * rank[size_t(id[k])];
            }
            for (const TRun& run : fRuns) {
                if (run.e - run.b > kSmallRun)
                    sortRun(run, byKey, next);
                else
                    sortRun(run, direct, next);
            }
        }
        fRuns.swap(next);
        return !fRuns.empty();
    }

    // Labels already given ids; they must stay alive until the sort is done.
    void UseLabels(const TLabelIds* labels) { fLabels = labels; }

    // Makes the new order the list's; the records, their change marks and the kept values
    // stay in their slots.
    void Apply() { TRecordListAccess::SetOrder(fList, std::move(fOrder)); }

private:
    struct TRun {
        size_t b, e;
    };

    // How many records are in runs large enough to be worth keys.
    size_t tied() const {
        size_t n = 0;
        for (const TRun& run : fRuns)
            if (run.e - run.b > kSmallRun) n += run.e - run.b;
        return n;
    }

    std::vector<int>& rankSlot(TSortCache::TColumn& col, TKind kind) const {
        if (kind == TKind::Ordinal) return col.rankOrdinal;
        if (kind == TKind::Name && fNatural) return col.rankNatural;
        return col.rankText;
    }

    bool ranksReady(TSortCache::TColumn& col, TKind kind) {
        return col.rankLocale == collator().locale().name() &&
               rankSlot(col, kind).size() == col.TextCount() && col.TextCount() > 0;
    }

    // The kept values of a step's source, read again for the records changed since.
    // Records are only read when a sort needs them, so a column may hold values for some.
    TSortCache::TColumn& column(const TBoundStep& s) {
        TSortCache::TColumn& col = columnOf(s);
        if (fromFields(s.source)) {
            fillFromFields();
            return col;
        }
        const std::vector<quint64>& stamps = TRecordListAccess::Stamps(fList);
        // Only the records still tied need their values now; the others wait until a
        // sort needs them.
        forTiedSlots(
            [&](size_t i) {
                if (col.stamps[i] == stamps[i]) return;
                const TMetaData& r = fRecords[i];
                if (s.kind == TKind::Number) {
                    col.numbers[i] = ::numberOf(r, s);
                } else {
                    switch (s.source) {
                    case TSource::FullPath:
                        col.ids[i] = col.Intern(r.Name, r.Name);
                        break;
                    case TSource::Tagver:
                        col.ids[i] = col.Intern(r.Tagver, r.Tagver);
                        break;
                    case TSource::Mode:
                        col.ids[i] = col.Intern(r.Mode, r.Mode);
                        break;
                    case TSource::Codec:
                        col.ids[i] = col.Intern(r.Codec, r.Codec);
                        break;
                    default:
                        col.ids[i] = col.Intern(stringOf(r, s), r.Name); // a part of the path
                        break;
                    }
                }
                col.stamps[i] = stamps[i];
            },
            [&](size_t j) { __builtin_prefetch(fRecords[j].Name.constData()); });
        return col;
    }

    // Calls f for the slot of every record still tied, in slot order (records lie in memory
    // in that order), and ahead(j) for a slot j a few steps ahead of the one f reads, so its
    // scattered data can be fetched while f works.
    template <class F, class Ahead> void forTiedSlots(const F& f, const Ahead& ahead) {
        constexpr size_t kAhead = 8;
        const size_t n = fRecords.size();
        size_t tiedCount = 0;
        for (const TRun& run : fRuns) tiedCount += run.e - run.b;
        if (tiedCount == n) {
            for (size_t i = 0; i < n; ++i) {
                if (i + kAhead < n) ahead(i + kAhead);
                f(i);
            }
            return;
        }
        std::vector<bool> tied(n, false);
        for (const TRun& run : fRuns)
            for (size_t k = run.b; k < run.e; ++k) tied[size_t(fOrder[k])] = true;
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n && tied[i + kAhead]) ahead(i + kAhead);
            if (tied[i]) f(i);
        }
    }

    // The kept column of a source, emptied when the list changed as a whole.
    TSortCache::TColumn& columnOf(const TBoundStep& s) {
        TSortCache& cache = TRecordListAccess::Cache(fList);
        TSortCache::TColumn* col = nullptr;
        for (const auto& c : cache.columns)
            if (c->source == s.source && c->field == s.field) col = c.get();
        if (!col) {
            cache.columns.push_back(std::make_unique<TSortCache::TColumn>());
            col = cache.columns.back().get();
            col->source = s.source;
            col->field = s.field;
        }
        const size_t n = fRecords.size();
        const quint64 epoch = TRecordListAccess::Epoch(fList);
        // Texts no record holds any more pile up with edits; start over once they dominate.
        if (col->epoch != epoch || col->stamps.size() != n || col->TextCount() > 2 * n + 1024)
            col->Reset(epoch, n);
        return *col;
    }

    // Reads the values of every field the chain compares in one walk over each tied
    // record's fields: the fields lie scattered in memory, so one visit serves all steps.
    // Later steps only look at records tied now, so once is enough.
    void fillFromFields() {
        if (fFieldsFilled) return;
        fFieldsFilled = true;
        const std::vector<quint64>& stamps = TRecordListAccess::Stamps(fList);
        std::vector<TSortCache::TColumn*> cols;
        for (const TFieldStep& f : fFieldSteps) cols.push_back(&columnOf(f.step));
        static const QString kEmpty;
        std::vector<const QString*> found(size_t(fFieldKeys.size()));
        forTiedSlots(
            [&](size_t i) {
                bool stale = false;
                for (const TSortCache::TColumn* c : cols) stale = stale || c->stamps[i] != stamps[i];
                if (!stale) return;
                std::fill(found.begin(), found.end(), &kEmpty);
                size_t left = found.size();
                for (const TTagField& field : fRecords[i].Fields) {
                    for (size_t j = 0; j < found.size(); ++j) {
                        if (found[j] != &kEmpty || !sameKey(field.id, fFieldKeys[qsizetype(j)])) continue;
                        found[j] = &field.value;
                        --left;
                    }
                    if (left == 0) break;
                }
                for (size_t j = 0; j < fFieldSteps.size(); ++j) {
                    TSortCache::TColumn& c = *cols[j];
                    if (c.stamps[i] == stamps[i]) continue;
                    const TFieldStep& f = fFieldSteps[j];
                    const QString* v = found[size_t(f.key)];
                    switch (f.step.source) {
                    case TSource::Field:
                        c.ids[i] = c.Intern(*v, *v);
                        break;
                    case TSource::AlbumArtist:
                        if (v->isEmpty()) v = found[size_t(f.key2)];
                        c.ids[i] = c.Intern(*v, *v);
                        break;
                    case TSource::Track:
                    case TSource::Disc:
                        c.numbers[i] = asInteger(*v, 0);
                        break;
                    default:
                        c.numbers[i] = bpmOf(*v);
                        break;
                    }
                    c.stamps[i] = stamps[i];
                }
            },
            [&](size_t j) { fetchAhead(fRecords, j); });
    }

    // Ranks of a column's distinct texts under a step's comparison, made once per set of texts.
    const std::vector<int>& ranks(TSortCache::TColumn& col, TKind kind) {
        const QString locale = collator().locale().name();
        if (col.rankLocale != locale) {
            col.dropRanks();
            col.rankLocale = locale;
        }
        const std::vector<QStringView>& texts = col.index.Texts();
        if (kind == TKind::Ordinal) {
            if (col.rankOrdinal.size() != texts.size()) col.rankOrdinal = rankOrdinal(texts);
            return col.rankOrdinal;
        }
        if (kind == TKind::Name && fNatural) {
            if (col.rankNatural.size() != texts.size()) {
                TNaturalKeys keys;
                for (QStringView t : texts) keys.Add(t);
                keys.Finish(collator());
                std::vector<int> order(texts.size());
                std::iota(order.begin(), order.end(), 0);
                std::sort(order.begin(), order.end(),
                          [&](int x, int y) { return keys.Key(size_t(x)) < keys.Key(size_t(y)); });
                col.rankNatural.assign(texts.size(), 0);
                int r = 0;
                for (size_t i = 0; i < order.size(); ++i) {
                    if (i > 0 && keys.Key(size_t(order[i - 1])) != keys.Key(size_t(order[i]))) ++r;
                    col.rankNatural[size_t(order[i])] = r;
                }
            }
            return col.rankNatural;
        }
        if (col.rankText.size() != texts.size()) col.rankText = rankTexts(texts, collator());
        return col.rankText;
    }

    QStringView textOf(int record, const TBoundStep& s) const {
        return stringOf(fRecords[size_t(record)], s);
    }

    // Sorts one tied run by a strict weak order and keeps the runs it leaves tied.
    template <class Less> void sortRun(const TRun& run, const Less& less, std::vector<TRun>& next) {
        std::sort(fOrder.begin() + qsizetype(run.b), fOrder.begin() + qsizetype(run.e), less);
        size_t start = run.b;
        for (size_t i = run.b + 1; i <= run.e; ++i) {
            if (i < run.e && !less(fOrder[i - 1], fOrder[i])) continue;
            if (i - start > 1) next.push_back({start, i});
            start = i;
        }
    }

    // The text comparison: by weights where they hold, else through the collator.
    int compareText(QStringView a, QStringView b) {
        if (a == b) return 0;
        const TAsciiWeights& weights = asciiWeights(collator());
        int c = 0;
        if (weights.Usable() && weights.Compare(a, b, c)) return c;
        return sign(collator().compare(a, b));
    }

    // The natural comparison of names (as CompareNames with natural sorting on).
    int compareNatural(QStringView a, QStringView b) {
        return CompareNatural(a, b, [this](QStringView x, QStringView y) { return compareText(x, y); });
    }

    const QCollator& collator() const { return NameCollator(); }

    // A step read from the record's fields, and where its keys are in fFieldKeys.
    struct TFieldStep {
        TBoundStep step;
        int key, key2;
    };

    TRecordList& fList;
    std::vector<TMetaData>& fRecords;
    const TLabelIds* fLabels = nullptr;
    QStringList fFieldKeys;              // field keys the chain reads
    std::vector<TFieldStep> fFieldSteps; // the chain's steps read from fields, one per source
    bool fFieldsFilled = false;
    bool fNatural;
    std::vector<int> fOrder;
    std::vector<qint64> fKey; // per record: the current step's key
    std::vector<TRun> fRuns;  // runs of fOrder not yet told apart
    static constexpr size_t kSmallRun = 48;
};

// ---------------------------------------------------------------------------------------
// Group labels

// Upper-cased one-character labels of ASCII, shared instead of made per record.
QString initialOf(QStringView s) {
    static const std::array<QString, 128> kAscii = [] {
        std::array<QString, 128> a;
        for (int c = 0; c < 128; ++c) a[size_t(c)] = QString(QChar(c)).toUpper();
        return a;
    }();
    if (s.isEmpty()) return {};
    if (IsAsciiDigit(s[0])) return QStringLiteral("0-9");
    if (s[0].unicode() < 128) return kAscii[s[0].unicode()];
    // A character outside the basic plane is two code units; keep it whole.
    return s.left(s[0].isHighSurrogate() && s.size() > 1 ? 2 : 1).toString().toUpper();
}

void setClass(TMetaData& r, QString grp, QString grp2) {
    r._grp = std::move(grp);
    r._grp2 = std::move(grp2);
}

void makeLabels(TMetaData& r, const TColumnRule& rule, const QString& field, const QString& currentFolder) {
    r._grp.clear();
    r._grp2.clear();
    switch (rule.group) {
    case TGroup::None:
        break;
    case TGroup::FileNameInitial:
        r._grp = initialOf(fileNameOf(r.Name));
        break;
    case TGroup::Folder:
        r._grp = folderOf(r.Name).toString();
        if (!currentFolder.isEmpty()) r._grp.replace(currentFolder, QString(), Qt::CaseInsensitive);
        break;
    case TGroup::ColumnField:
        r._grp = fieldOf(r, field);
        break;
    case TGroup::TitleInitial:
        r._grp = initialOf(fieldOf(r, u"TITLE"));
        break;
    case TGroup::AlbumWithArtist:
        r._grp = fieldOf(r, u"ALBUM");
        r._grp2 = albumArtist(r);
        break;
    case TGroup::Tagver:
        r._grp = r.Tagver;
        break;
    case TGroup::LengthClass:
        if (r.Time < 60000)
            setClass(r, QStringLiteral("Short"), QStringLiteral("less than minute"));
        else if (r.Time < 300000)
            setClass(r, QStringLiteral("Normal"), QStringLiteral("up to 5 min"));
        else if (r.Time <= 600000)
            setClass(r, QStringLiteral("Long"), QStringLiteral("up to 10 min"));
        else
            setClass(r, QStringLiteral("Very long"), QStringLiteral("more than 10 min"));
        break;
    case TGroup::BitrateClass:
        if (r.Bitrate < 128)
            setClass(r, QStringLiteral("Low"), QStringLiteral("less than 128kbps"));
        else if (r.Bitrate <= 192)
            setClass(r, QStringLiteral("Medium"), QStringLiteral("between 128kbps and 192kbps"));
        else
            setClass(r, r.Bitrate > 384 ? QStringLiteral("LossLess") : QStringLiteral("High"),
                     QStringLiteral("more than 192kbps"));
        break;
    case TGroup::SizeClass:
        if (r.Size < 1000000)
            setClass(r, QStringLiteral("Small"), QStringLiteral("less than 1 MB"));
        else if (r.Size <= 10000000)
            setClass(r, QStringLiteral("Medium"), QStringLiteral("up to 10 MB"));
        else
            setClass(r, QStringLiteral("Large"), QStringLiteral("more than 10 MB"));
        break;
    case TGroup::Mode:
        r._grp = r.Mode;
        break;
    case TGroup::Codec:
        r._grp = r.Codec;
        break;
    case TGroup::Samplerate:
        r._grp = QString::number(r.Samplerate) + QStringLiteral(" Hz");
        break;
    case TGroup::AlbumArtist:
        r._grp = albumArtist(r);
        break;
    case TGroup::Random:
        r._grp = QString::number(QRandomGenerator::global()->bounded(100));
        break;
    case TGroup::Cover:
        r._grp = r.PicParam.isEmpty() ? QStringLiteral("[no pictures]") : QStringLiteral("PICTURES");
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------

void GenerateGroupingParams(TMetaData& r, int column, const QString& currentFolder) {
    makeLabels(r, ruleOf(column), ColumnField(column), currentFolder);
}

int CompareRecords(const TMetaData& a, const TMetaData& b, int column, int direction, bool natural) {
    for (const TBoundStep& s : fullChain(column)) {
        const int c = compareStep(a, b, s, natural);
        if (c != 0) return s.ascending ? c : c * direction;
    }
    return 0;
}

namespace {
void sortList(TRecordList& list, int column, int direction, bool natural, const TLabelIds* labels) {
    if (list.Count() < 2) return;
    const TChain chain = fastChain(column);
    TSorter sorter(list, chain, natural);
    sorter.UseLabels(labels);
    for (const TBoundStep& s : chain)
        if (!sorter.Refine(s, direction)) break;
    sorter.Apply();
}
} // namespace

void SortFileList(TRecordList& list, int column, int direction, bool natural) {
    sortList(list, column, direction, natural, nullptr);
}

void GroupFileList(TRecordList& list, int column, int& direction, bool natural,
                   const QString& currentFolder) {
    const TColumnRule& rule = ruleOf(column);
    const QString field = ColumnField(column);
    // Labels are not among the values the sorter keeps, so this is no change of the records.
    // Equal labels share one text: the sort ranks each distinct label once, and the tree
    // that follows finds runs of equal labels without reading their characters.
    std::vector<TMetaData>& records = TRecordListAccess::Records(list);
    TLabelIds labels;
    labels.ids.resize(records.size());
    TDistinct distinct(64);
    std::vector<QString> shared;
    for (size_t i = 0; i < records.size(); ++i) {
        TMetaData& r = records[i];
        makeLabels(r, rule, field, currentFolder);
        // A moved QString keeps its characters where they are, so the views stay valid.
        const int id = distinct.Intern(r._grp, [&] {
            shared.push_back(r._grp);
            return QStringView(shared.back());
        });
        if (shared[size_t(id)].constData() != r._grp.constData()) r._grp = shared[size_t(id)];
        labels.ids[i] = id;
    }
    if (direction == 0) {
        direction = 1;
        return;
    }
    labels.texts = distinct.Texts();
    sortList(list, column, direction, natural, &labels);
}

void ShuffleFileList(TRecordList& list, const QSet<int>* shown) {
    std::vector<TMetaData>& records = TRecordListAccess::Records(list);
    std::vector<int> order = TRecordListAccess::Order(list);
    for (size_t i = 0; i < order.size(); ++i) {
        if (shown && !shown->contains(int(i))) continue;
        TMetaData& r = records[size_t(order[i])];
        r._grp.clear();
        r._grp2.clear();
        r._idx = QRandomGenerator::global()->bounded(100);
    }
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return records[size_t(x)]._idx < records[size_t(y)]._idx; });
    TRecordListAccess::SetOrder(list, std::move(order));
}

void HeaderClick(TRecordList& list, TSortState& state, int column, const QString& currentFolder,
                 const QSet<int>* shown) {
    state.Direction = column == state.Column ? -state.Direction : 1;
    if (column == kShuffleColumn) {
        ShuffleFileList(list, shown);
        return;
    }
    state.Column = column;
    GroupFileList(list, column, state.Direction, state.Natural, currentFolder);
}
