#pragma once
// Values kept per record between sorts, and the sorter's access to the list's slots (records,
// order, labels, change marks). Only filelist includes this.
//
// Each compared value (a field, a part of the path, a number) becomes, once per record, an
// id into the column's distinct texts or a number; ranks of the distinct texts are made once
// until new texts arrive. A later sort by the same column, or by another one that breaks
// ties with it, then reads compact arrays instead of every record's scattered texts. A
// record's values are read again when the list marks it changed (see TRecordList).

#include "filelist/RecordList.h"
#include "filelist/SortRules.h"
#include "filelist/TextRanks.h"

#include <QString>
#include <memory>
#include <numeric>
#include <vector>

struct TSortCache {
    struct TColumn {
        listsort::TSource source;
        QString field;
        quint64 epoch = ~quint64(0);
        std::vector<quint64> stamps;   // per record: the change mark its value was read at
        std::vector<int> ids;          // per record: the id of its text
        std::vector<qint64> numbers;   // per record: its number
        std::vector<QString> owners;   // keep the distinct texts' characters alive (shared with the records)
        listsort::TDistinct index{64}; // the distinct texts: views into owners
        std::vector<int> rankText, rankOrdinal, rankNatural; // empty until needed
        QString rankLocale;

        void Reset(quint64 listEpoch, size_t n) {
            epoch = listEpoch;
            stamps.assign(n, ~quint64(0));
            ids.assign(n, -1);
            numbers.assign(n, 0);
            owners.clear();
            index = listsort::TDistinct(64);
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
    using TLabels = TRecordList::TLabels;

    // The stored records, by slot.
    static std::vector<TMetaData>& Records(TRecordList& list) { return list.fRecords; }
    // The group labels and shuffle indices, by slot; labels are not among the values the
    // sorter keeps, so changing them is no change of the records.
    static std::vector<TLabels>& Labels(TRecordList& list) { return list.slotLabels(); }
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
