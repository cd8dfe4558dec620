#pragma once
// The item model of the file list: shows the visible tree (group headers and files) over the
// record list with the 33 columns, check boxes and the list's own sort order. It keeps no
// copies of records; the list and the tree are the truth.

#include "filelist/FileTree.h"
#include "filelist/ListSort.h"
#include "filelist/RecordList.h"

#include <QAbstractItemModel>
#include <QItemSelection>
#include <QSet>
#include <QStringList>
#include <climits>
#include <utility>
#include <vector>

class TFileListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TFileListModel(TRecordList& list, QObject* parent = nullptr);

    // A group row's label (its cells show no text: the view draws the label across the row).
    static constexpr int GroupLabelRole = Qt::UserRole + 1;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setCaptions(const QStringList& captions);
    // The column that carries the check boxes (the leftmost one the user sees).
    void setCheckColumn(int column);
    int checkColumn() const { return fCheckColumn; }

    TSortState& sortState() { return fSort; }
    const TSortState& sortState() const { return fSort; }
    // Folder the Path column's texts and group labels are relative to.
    void setCurrentFolder(const QString& folder) { fFolder = folder; }
    void setGrouping(bool on);
    bool grouping() const { return fGrouping; }
    void setFindText(const QString& text);
    QString findText() const { return fFind; }
    // The columns the find text is looked for in besides the file name (the shown ones).
    void setFindColumns(const QList<int>& columns);
    const QList<int>& findColumns() const { return fFindColumns; }
    // Stand-ins of empty group labels and mixed second labels.
    void setGroupTexts(const TGroupTexts& texts);

    // Shows nothing and forgets check marks.
    void clear();
    // A scan starts: shows nothing, then each file as it is found, in scan order without
    // groups, until the next rebuild.
    void beginScan();
    // The scan appended placeholders at these positions of the list.
    void appendScanRows(int first, int count);
    // Records were read in place: their rows are redrawn. Only rows from firstRow to
    // lastRow (those on screen) are announced: the view keeps nothing of the others (all rows
    // are of one height), and telling it of a thousand rows at once costs it a search per
    // row, which while a scan runs is most of the window's work.
    void recordsChanged(const QList<int>& recordIndices, int firstRow = 0, int lastRow = INT_MAX);
    // Rebuilds the tree from the list with the current find text and grouping.
    void rebuild();
    // Regroups and sorts the list by the current sort state, then rebuilds.
    void regroup();
    // A header click or sort menu entry: same column reverses, another sorts ascending,
    // 33 shuffles.
    void headerClick(int column);
    // Shows a tree built elsewhere (the duplicate groups) instead of the list's own. A file
    // may stand in several groups there. Any rebuild returns to the list.
    void showDuplicates(TFileTree tree);
    bool isDuplicateView() const { return fDuplicates; }
    // A record changed in place (re-read): its row is redrawn.
    void recordChanged(int recordIndex);
    // The file the player plays (empty: none): its row is drawn in bold, in the link colour.
    void setPlayingPath(const QString& path);
    bool isPlaying(int recordIndex) const;

    const TFileTree& tree() const { return fTree; }
    // The rows are one flat list: each group row is followed by its files while the group
    // is expanded (groups start expanded). A selection is then one range however many
    // groups it crosses.
    bool isInGroup(const QModelIndex& index) const;
    bool isExpanded(const QModelIndex& group) const;
    void setExpanded(const QModelIndex& group, bool expanded);
    // The number of files of a group row (shown or not).
    int childCount(const QModelIndex& group) const;
    // Record index of a row; -1 for a group header or an invalid index.
    int recordIndex(const QModelIndex& index) const;
    bool isGroup(const QModelIndex& index) const;
    QModelIndex indexOfRecord(int recordIndex, int column = 0) const;
    // The records of the file rows a selection covers, each once, in display order of the
    // ranges. Reads the ranges directly: asking the selection model for its rows costs a
    // check of every range per row.
    QList<int> recordsIn(const QItemSelection& selection) const;
    int shownFileCount() const { return fShownFiles; }
    int groupCount() const;

    bool isChecked(int recordIndex) const;
    QList<int> checkedRecords() const;
    void setAllChecked(bool checked);

signals:
    // Text typed into a cell of a file row (IsEditableColumn); the model itself stays as it is.
    void cellEdited(int recordIndex, int column, const QString& text);

private:
    const TListNode* node(const QModelIndex& index) const;
    Qt::CheckState groupCheckState(const TListNode& group) const;
    void setRecordChecked(int recordIndex, bool checked);
    void indexRecords();
    // Redraws one column of every row.
    void columnChanged(int column);

    TRecordList& fList;
    TFileTree fTree;
    QStringList fCaptions;
    TSortState fSort;
    QString fFolder;
    QString fPlayingPath;
    QString fFind;
    QList<int> fFindColumns;
    TGroupTexts fGroupTexts;
    bool fGrouping = true;
    bool fDuplicates = false;
    int fCheckColumn = 0;
    int fShownFiles = 0;
    // Check marks follow the file, not its position, so they survive sorting.
    QSet<QString> fChecked;
    // A row: a top-level node of the tree, or (child >= 0) a file of a group node.
    struct TRowRef {
        int node;
        int child;
    };
    std::vector<TRowRef> fRows;
    // Record index -> the row of its first file row, -1 when not shown.
    std::vector<int> fRowOf;
};
