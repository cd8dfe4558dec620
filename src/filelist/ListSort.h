#pragma once
// Ordering the file list: group labels per sort column, the group-first comparison with
// its fixed tie-breaks, sorting in both directions, and the shuffle.

#include "filelist/RecordList.h"

#include <QSet>
#include <QString>

// The list's order: a column 0..32, 33 (shuffle) or 49 (cover present); direction +1
// ascending, -1 descending, 0 not yet sorted (the list keeps its scan order once).
struct TSortState {
    int Column = 0;
    int Direction = 1;
    bool Natural = true;
};

// Clears and regenerates the group labels (GroupLabel, SubLabel) of the record at a position
// for a sort column. currentFolder (with trailing separator) is taken off the Path column's
// label.
void GenerateGroupingParams(TRecordList& list, int index, int column, const QString& currentFolder);

// The group-first comparison of the records at two positions (their labels must be
// generated): <0, 0, >0.
int CompareRecords(const TRecordList& list, int a, int b, int column, int direction, bool natural);

// Sorts by the group-first comparison; labels must be generated. Each text is turned into
// a sort key once, so a large list sorts in a fraction of a second.
void SortFileList(TRecordList& list, int column, int direction, bool natural);

// Regenerates every record's labels, then sorts; a direction of 0 leaves the scan order
// and becomes +1.
void GroupFileList(TRecordList& list, int column, int& direction, bool natural, const QString& currentFolder);

// Gives every shown record (all when shown is null) a random shuffle index 0..99 and cleared
// labels, then orders the list by shuffle index.
void ShuffleFileList(TRecordList& list, const QSet<int>* shown = nullptr);

// A click on a column header (or its sort menu item): the same column reverses the
// direction, another one sorts ascending; column 33 shuffles and keeps the sort column.
// shown: the records the list shows (the find filter); only they are shuffled. All when null.
void HeaderClick(TRecordList& list, TSortState& state, int column, const QString& currentFolder,
                 const QSet<int>* shown = nullptr);
