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

void GenerateGroupingParams(TRecordList& list, int index, int column, const QString& currentFolder) {
    QString group, sub;
    MakeLabels(list.At(index), RuleOf(column), ColumnField(column), currentFolder, group, sub);
    list.SetGroupLabels(index, std::move(group), std::move(sub));
}

int CompareRecords(const TRecordList& list, int a, int b, int column, int direction, bool natural) {
    for (const TBoundStep& s : FullChain(column)) {
        // The group label is the list's; the other steps read the records.
        const int c = s.source == TSource::Grp ? CompareNames(list.GroupLabel(a), list.GroupLabel(b), false)
                                               : compareStep(list.At(a), list.At(b), s, natural);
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
    const std::vector<TMetaData>& records = TRecordListAccess::Records(list);
    std::vector<TRecordListAccess::TLabels>& bySlot = TRecordListAccess::Labels(list);
    TLabelIds labels;
    labels.ids.resize(records.size());
    TDistinct distinct(64);
    std::vector<QString> shared;
    for (size_t i = 0; i < records.size(); ++i) {
        QString& group = bySlot[i].Group;
        MakeLabels(records[i], rule, field, currentFolder, group, bySlot[i].Sub);
        // A moved QString keeps its characters where they are, so the views stay valid.
        const int id = distinct.Intern(group, [&] {
            shared.push_back(group);
            return QStringView(shared.back());
        });
        if (shared[size_t(id)].constData() != group.constData()) group = shared[size_t(id)];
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
    std::vector<TRecordListAccess::TLabels>& bySlot = TRecordListAccess::Labels(list);
    std::vector<int> order = TRecordListAccess::Order(list);
    for (size_t i = 0; i < order.size(); ++i) {
        if (shown && !shown->contains(int(i))) continue;
        TRecordListAccess::TLabels& l = bySlot[size_t(order[i])];
        l.Group.clear();
        l.Sub.clear();
        l.Shuffle = QRandomGenerator::global()->bounded(100);
    }
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return bySlot[size_t(x)].Shuffle < bySlot[size_t(y)].Shuffle; });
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
