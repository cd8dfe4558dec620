#pragma once
// The visible tree of the file list as plain data: one node per shown record, grouped
// under header nodes when grouping is on. The window's model shows it; the commands that
// remove records or find duplicates build and change it.

#include "filelist/RecordList.h"

#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

struct TListNode {
    int Index = -1; // record index; -1 for a group header
    QString Grp;    // header labels
    QString Grp2;   // of the group's first file
    // The group's files have different second labels (an album of several artists).
    bool SubVaries = false;
    bool Expanded = true;
    std::vector<TListNode> Children;

    bool IsGroup() const { return Index < 0; }
};

using TFileTree = std::vector<TListNode>;

// What the find text is looked for in besides the file name: every field value (no
// columns given), or the texts of these list columns as the list shows them.
struct TFindScope {
    QList<int> Columns;
    QString BaseFolder; // the Path column's texts are relative to it
};

// Whether a record passes the find filter (already upper-cased): its file name contains
// it, or failing that a text of the scope does. An empty filter passes everything.
bool MatchesFind(const TMetaData& record, const QString& upperFilter, const TFindScope& scope = {});

// Builds the tree from the list: the records that pass the find text, in list order,
// under a header per run of equal group labels (case-insensitive) when grouping is on.
TFileTree UpdateFileList(const TRecordList& list, const QString& findText, bool grouping,
                         const TFindScope& scope = {});

// What a group row shows: its label, or for an empty label the column's stand-in ("(no
// album)", "(this folder)"); then its second label in parentheses, or the text for mixed
// second labels ("Various artists") when its files differ.
struct TGroupTexts {
    QStringList EmptyLabels; // per column 0..32; a missing entry leaves the label empty
    QString Various = QStringLiteral("Various artists");
};
QString GroupHeaderText(const TListNode& group, int column, const TGroupTexts& texts);

// The number of group rows of a tree and of the files under them, each file once.
struct TGroupCount {
    int Groups = 0;
    int Files = 0;
};
TGroupCount CountGroups(const TFileTree& tree);

// Record indices in display order (group headers skipped).
QList<int> ShownIndices(const TFileTree& tree);

// Removes the selected records from the list and the tree, renumbers the other nodes and
// drops headers left empty. Returns the record index (after renumbering) of the node that
// followed the last removed one in display order, or -1.
int ReindexFileList(TRecordList& list, TFileTree& tree, const QSet<int>& selected);

// Re-reads (without pictures) each given record that is a placeholder or was read under
// another read mode than the current one. Returns the indices that were read again.
QList<int> RereadSelection(TRecordList& list, const QList<int>& indices);

// Finding duplicate files: three passes (equal title, equal length in whole seconds,
// equal size); each value shared by two or more records gives a header (label = the
// pass's label, second label = the value) over those records, the first of them first.
// The second label shows the shared value: the title, the length as a duration, the size
// as FormatSize gives it.
struct TDuplicateLabels {
    QString Title = QStringLiteral("Title");
    QString Length = QStringLiteral("Length");
    QString Size = QStringLiteral("File size");
};
using TDuplicateProgress = std::function<void(int k, int count)>;
TFileTree FindDuplicates(const TRecordList& list, const TDuplicateLabels& labels = {},
                         const std::atomic<bool>* stopped = nullptr, const TDuplicateProgress& progress = {});
