// The fast sorter: orders the list one step of a comparison chain at a time, with the
// values it keeps per record between sorts.

#include "filelist/ListSorter.h"

#include "filelist/SortCache.h"
#include "filelist/SortValues.h"
#include "filelist/TextRanks.h"
#include "model/NameCompare.h"

#include <QCollator>
#include <QStringList>
#include <algorithm>
#include <numeric>
#include <vector>

namespace listsort {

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

class TSorter {
public:
    TSorter(TRecordList& list, const TChain& chain, bool natural)
        : fList(list), fRecords(TRecordListAccess::Records(list)),
          fSlotLabels(TRecordListAccess::Labels(list)), fNatural(natural),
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
            const std::vector<int> rank = RankTexts(fLabels->texts, collator());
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
                    fKey[size_t(fOrder[k])] = sign * NumberOf(fRecords[size_t(fOrder[k])], s);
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
                                                  ? RankOrdinal(distinct.Texts())
                                                  : RankTexts(distinct.Texts(), collator());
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
                    col.numbers[i] = NumberOf(r, s);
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
                        col.ids[i] = col.Intern(StringOf(r, s), r.Name); // a part of the path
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
                        if (found[j] != &kEmpty || !SameKey(field.id, fFieldKeys[qsizetype(j)])) continue;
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
                        c.numbers[i] = AsInteger(*v, 0);
                        break;
                    default:
                        c.numbers[i] = BpmOf(*v);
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
            if (col.rankOrdinal.size() != texts.size()) col.rankOrdinal = RankOrdinal(texts);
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
        if (col.rankText.size() != texts.size()) col.rankText = RankTexts(texts, collator());
        return col.rankText;
    }

    // The text a step compares of the record in a slot; the group label is the list's.
    QStringView textOf(int record, const TBoundStep& s) const {
        if (s.source == TSource::Grp) return fSlotLabels[size_t(record)].Group;
        return StringOf(fRecords[size_t(record)], s);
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
        const TAsciiWeights& weights = AsciiWeights(collator());
        int c = 0;
        if (weights.Usable() && weights.Compare(a, b, c)) return c;
        return Sign(collator().compare(a, b));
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
    const std::vector<TRecordListAccess::TLabels>& fSlotLabels;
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

} // namespace

void SortByChain(TRecordList& list, const TChain& chain, int direction, bool natural,
                 const TLabelIds* labels) {
    TSorter sorter(list, chain, natural);
    sorter.UseLabels(labels);
    for (const TBoundStep& s : chain)
        if (!sorter.Refine(s, direction)) break;
    sorter.Apply();
}

} // namespace listsort
