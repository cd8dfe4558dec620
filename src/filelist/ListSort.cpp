// The public face of the list sort: labels, the reference comparison, sorting, grouping,
// shuffling and header clicks. The pieces live in SortRules (the column table), SortValues
// (reading values), TextRanks (ranking texts), SortCache and ListSorter (the fast sort) and
// GroupLabels (making labels).

#include "filelist/ListSort.h"

#include "filelist/GroupLabels.h"
#include "filelist/ListColumns.h"
#include "filelist/ListSorter.h"
#include "filelist/SortCache.h"
#include "filelist/SortRules.h"
#include "filelist/SortValues.h"
#include "filelist/TextRanks.h"
#include "model/NameCompare.h"

#include <QRandomGenerator>
#include <algorithm>
#include <vector>

using namespace listsort;

namespace {

// One step of the comparison, straight from the records: the reference the fast sort
// must agree with.
int compareStep(const TMetaData& a, const TMetaData& b, const TBoundStep& s, bool natural) {
    switch (s.kind) {
    case TKind::None:
        return 0;
    case TKind::Number:
        return Sign(NumberOf(a, s) - NumberOf(b, s));
    case TKind::Ordinal:
        return Sign(QStringView(StringOf(a, s)).compare(StringOf(b, s)));
    case TKind::Name:
        return CompareNames(StringOf(a, s).toString(), StringOf(b, s).toString(), natural);
    case TKind::Text:
        return CompareNames(StringOf(a, s).toString(), StringOf(b, s).toString(), false);
    }
    return 0;
}

void sortList(TRecordList& list, int column, int direction, bool natural, const TLabelIds* labels) {
    if (list.Count() < 2) return;
    SortByChain(list, FastChain(column), direction, natural, labels);
}

} // namespace

void GenerateGroupingParams(TMetaData& r, int column, const QString& currentFolder) {
    MakeLabels(r, RuleOf(column), ColumnField(column), currentFolder);
}

int CompareRecords(const TMetaData& a, const TMetaData& b, int column, int direction, bool natural) {
    for (const TBoundStep& s : FullChain(column)) {
        const int c = compareStep(a, b, s, natural);
        if (c != 0) return s.ascending ? c : c * direction;
    }
    return 0;
}

void SortFileList(TRecordList& list, int column, int direction, bool natural) {
    sortList(list, column, direction, natural, nullptr);
}

void GroupFileList(TRecordList& list, int column, int& direction, bool natural,
                   const QString& currentFolder) {
    const TColumnRule& rule = RuleOf(column);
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
        MakeLabels(r, rule, field, currentFolder);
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
