/*
 * Presents the record list as a flat Qt model. fTree holds the top nodes: files and groups with
 * their files. It comes from UpdateFileList, or from showDuplicates for the duplicates tree.
 * indexRecords flattens the tree into fRows, one entry per visible row, and fills fRowOf, which
 * maps each record back to its first row. node() turns a row back into its tree node. Find text,
 * grouping, sort and duplicate changes reset and rebuild the whole model, while expanding or
 * collapsing a group inserts or removes only its file rows. Check marks are kept by file name, so
 * they outlive rebuilds and sorting.
 */
#include "gui/FileListModel.h"

#include "filelist/ListColumns.h"
#include "renamer/CellEdit.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <utility>

namespace {
// Measurements read better right-aligned; short numbers (track, disc, year) centred, so they
// do not run into the text of the next column.
Qt::Alignment alignmentOf(int column) {
    switch (column) {
    case lcTrack:
    case lcDisc:
    case lcYear:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case lcLength:
    case lcBitRate:
    case lcFileSize:
    case lcSamplerate:
    case lcBPM:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

TFileListModel::TFileListModel(TRecordList& list, QObject* parent) : QAbstractItemModel(parent), fList(list) {
    for (int c = 0; c < kColumnCount; ++c) fCaptions << ColumnCaption(c);
}

// One flat list of rows: a group's files follow its row while it is expanded.
QModelIndex TFileListModel::index(int row, int column, const QModelIndex& parent) const {
    // Any valid parent is refused, so the model has a single level; groups appear only through the
    // order of fRows.
    if (parent.isValid() || column < 0 || column >= kColumnCount || row < 0 || row >= int(fRows.size()))
        return {};
    return createIndex(row, column, quintptr(0));
}

QModelIndex TFileListModel::parent(const QModelIndex&) const {
    return {};
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(fRows.size());
}

int TFileListModel::columnCount(const QModelIndex&) const {
    return kColumnCount;
}

const TListNode* TFileListModel::node(const QModelIndex& index) const {
    // The row check rejects an index kept from before fRows shrank, and the model check rejects
    // indexes of another model.
    if (!index.isValid() || index.model() != this || index.row() >= int(fRows.size())) return nullptr;
    const TRowRef& ref = fRows[size_t(index.row())];
    const TListNode& top = fTree[size_t(ref.node)];
    // A child below 0 means the row is the top node itself, either a file outside any group or a
    // group header; otherwise the row is that file of the group.
    return ref.child < 0 ? &top : &top.Children[size_t(ref.child)];
}

bool TFileListModel::isInGroup(const QModelIndex& index) const {
    return index.isValid() && index.row() < int(fRows.size()) && fRows[size_t(index.row())].child >= 0;
}

bool TFileListModel::isExpanded(const QModelIndex& group) const {
    const TListNode* n = node(group);
    return n && n->IsGroup() && n->Expanded;
}

int TFileListModel::childCount(const QModelIndex& group) const {
    const TListNode* n = node(group);
    return n && n->IsGroup() ? int(n->Children.size()) : 0;
}

void TFileListModel::setExpanded(const QModelIndex& group, bool expanded) {
    if (!group.isValid() || group.row() >= int(fRows.size())) return;
    const TRowRef ref = fRows[size_t(group.row())];
    TListNode& n = fTree[size_t(ref.node)];
    // Only a group header row whose state differs acts; file rows, including files inside a group,
    // are ignored.
    if (ref.child >= 0 || !n.IsGroup() || n.Expanded == expanded) return;
    const int row = group.row(), count = int(n.Children.size());
    // An empty group adds or removes no rows, so only its flag flips, with no insert or remove
    // notice to the view.
    if (count == 0) {
        n.Expanded = expanded;
        return;
    }
    // For a group at row 5 with 3 files, expanding inserts rows 6 to 8 and collapsing removes
    // them. The begin call comes before indexRecords, so the view still reads the old rows until
    // the end call.
    if (expanded)
        beginInsertRows({}, row + 1, row + count);
    else
        beginRemoveRows({}, row + 1, row + count);
    n.Expanded = expanded;
    indexRecords();
    if (expanded)
        endInsertRows();
    else
        endRemoveRows();
    // The header row itself is redrawn, because its branch arrow and state depend on Expanded.
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

int TFileListModel::recordIndex(const QModelIndex& index) const {
    const TListNode* n = node(index);
    // Group rows, and files whose index lies past the list's current count, give -1.
    if (!n || n->IsGroup() || n->Index >= fList.Count()) return -1;
    return n->Index;
}

bool TFileListModel::isGroup(const QModelIndex& index) const {
    const TListNode* n = node(index);
    return n && n->IsGroup();
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
    const TListNode* n = node(index);
    if (!n) return {};
    const int column = index.column();
    if (n->IsGroup()) {
        switch (role) {
        // The view draws the label across the row from the leftmost visible column,
        // whichever that is.
        case GroupLabelRole:
        case Qt::ToolTipRole:
            // The duplicates' groups follow no column.
            return GroupHeaderText(*n, fDuplicates ? -1 : fSort.Column, fGroupTexts);
        case Qt::FontRole: {
            QFont font = QGuiApplication::font();
            font.setBold(true);
            return font;
        }
        case Qt::CheckStateRole:
            // A group's box is tri-state, derived from its files' marks, and appears only in the
            // check column.
            if (column == fCheckColumn) return groupCheckState(*n);
            return {};
        default:
            return {};
        }
    }
    // A node pointing past the end of the list, as after the list shrank before a rebuild, shows
    // nothing.
    if (n->Index < 0 || n->Index >= fList.Count()) return {};
    const TMetaData& r = fList.At(n->Index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return CellText(r, column, fFolder);
    case Qt::ToolTipRole:
        if (column == lcFilename || column == lcPath) return r.Name;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(column));
    case Qt::FontRole:
        // Compared by name, so the playing file is marked wherever sorting has moved it.
        if (!fPlayingPath.isEmpty() && r.Name == fPlayingPath) {
            QFont font = QGuiApplication::font();
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        if (!fPlayingPath.isEmpty() && r.Name == fPlayingPath)
            return QGuiApplication::palette().brush(QPalette::Active, QPalette::Link);
        // A file not read yet shows only its name, dimmed.
        if (r.Placeholder) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::CheckStateRole:
        if (column == fCheckColumn) return fChecked.contains(r.Name) ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const TListNode* n = node(index);
    // A typed cell changes the file, not the model: the window applies it and the row is read again.
    if (n && !n->IsGroup() && role == Qt::EditRole) {
        emit cellEdited(n->Index, index.column(), value.toString());
        // Returning false leaves the cell's old text shown until the row is read again.
        return false;
    }
    if (!n || role != Qt::CheckStateRole || index.column() != fCheckColumn) return false;
    // Partially checked counts as checked, so clicking a mixed group marks all of its files.
    const bool checked = value.value<Qt::CheckState>() != Qt::Unchecked;
    if (n->IsGroup()) {
        for (const TListNode& child : n->Children) setRecordChecked(child.Index, checked);
        // In the duplicate view the same files may appear in other groups, so the whole check
        // column is redrawn instead of only these rows.
        if (fDuplicates) {
            columnChanged(fCheckColumn);
            return true;
        }
        // File rows exist only while the group is expanded. For a group at row 4 with 2 files,
        // rows 5 and 6 of the check column are redrawn.
        if (!n->Children.empty() && n->Expanded)
            emit dataChanged(this->index(index.row() + 1, fCheckColumn),
                             this->index(index.row() + int(n->Children.size()), fCheckColumn), {role});
        emit dataChanged(index, index, {role});
        return true;
    }
    setRecordChecked(n->Index, checked);
    if (fDuplicates) {
        // The same file may stand in other groups too.
        columnChanged(fCheckColumn);
        return true;
    }
    emit dataChanged(index, index, {role});
    // The group header's box must follow its files. For a file at child position 2 on row 9, the
    // header is row 9 - 2 - 1 = 6.
    if (isInGroup(index)) {
        const QModelIndex cell =
            this->index(index.row() - fRows[size_t(index.row())].child - 1, fCheckColumn);
        emit dataChanged(cell, cell, {role});
    }
    return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!node(index)) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == fCheckColumn) f |= Qt::ItemIsUserCheckable;
    // Only file rows in the normal list are editable, and only in columns that IsEditableColumn
    // accepts; the duplicate view is read-only.
    if (!fDuplicates && IsEditableColumn(index.column()) && !node(index)->IsGroup()) f |= Qt::ItemIsEditable;
    // A flat list: saying so spares the view a look-up per row on every layout.
    return f | Qt::ItemNeverHasChildren;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    switch (role) {
    case Qt::DisplayRole:
        return fCaptions.value(section);
    case Qt::InitialSortOrderRole:
        return Qt::AscendingOrder;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(section));
    default:
        return {};
    }
}

void TFileListModel::setCaptions(const QStringList& captions) {
    // Extra captions are ignored; columns without a new caption keep their earlier text.
    for (int c = 0; c < kColumnCount && c < captions.size(); ++c) fCaptions[c] = captions[c];
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void TFileListModel::setCheckColumn(int column) {
    // Both the old and the new column are redrawn, so the boxes move from one to the other.
    if (column < 0 || column >= kColumnCount || column == fCheckColumn) return;
    const int old = fCheckColumn;
    fCheckColumn = column;
    columnChanged(old);
    columnChanged(column);
}

void TFileListModel::columnChanged(int column) {
    // An empty model has no index to bound the range with.
    if (fRows.empty()) return;
    emit dataChanged(index(0, column), index(int(fRows.size()) - 1, column), {Qt::CheckStateRole});
}

void TFileListModel::setGrouping(bool on) {
    if (fGrouping == on) return;
    fGrouping = on;
    rebuild();
}

void TFileListModel::setFindText(const QString& text) {
    // The same text is skipped except in the duplicate view, where setting any text returns to the
    // list's own tree.
    if (fFind == text && !fDuplicates) return;
    fFind = text;
    rebuild();
}

void TFileListModel::setFindColumns(const QList<int>& columns) {
    if (fFindColumns == columns) return;
    fFindColumns = columns;
    // A filter shown now may match other files in the new columns.
    if (!fFind.isEmpty() && !fDuplicates) rebuild();
}

void TFileListModel::setGroupTexts(const TGroupTexts& texts) {
    fGroupTexts = texts;
    // Group labels are drawn from these texts, so every cell is announced as changed.
    if (!fRows.empty()) emit dataChanged(index(0, 0), index(int(fRows.size()) - 1, kColumnCount - 1));
}

void TFileListModel::clear() {
    beginResetModel();
    fTree.clear();
    fRows.clear();
    fRowOf.clear();
    fChecked.clear();
    // Only model-side state is dropped; the record list itself is not touched here.
    fShownFiles = 0;
    fDuplicates = false;
    endResetModel();
}

void TFileListModel::beginScan() {
    clear();
}

void TFileListModel::appendScanRows(int first, int count) {
    // Scan rows are plain file nodes without groups, and none are added while the duplicate view
    // is shown.
    if (count <= 0 || fDuplicates) return;
    const int row = int(fRows.size());
    beginInsertRows({}, row, row + count - 1);
    // fRowOf grows to the list's current size, so each newly appended record can map to its new
    // row.
    fRowOf.resize(size_t(fList.Count()), -1);
    for (int i = first; i < first + count; ++i) {
        TListNode node;
        node.Index = i;
        fTree.push_back(std::move(node));
        fRows.push_back({int(fTree.size()) - 1, -1});
        if (i < int(fRowOf.size())) fRowOf[size_t(i)] = int(fRows.size()) - 1;
        ++fShownFiles;
    }
    endInsertRows();
}

void TFileListModel::recordsChanged(const QList<int>& recordIndices, int firstRow, int lastRow) {
    // One redraw of the rows they span: a batch of a scan lies close together.
    int top = -1, bottom = -1;
    for (int record : recordIndices) {
        const QModelIndex at = indexOfRecord(record);
        // Records that are not shown, or lie outside the given rows, are skipped. For example,
        // records on rows 40, 12 and 300 with rows 0 to 100 on screen give one change covering
        // rows 12 to 40.
        if (!at.isValid() || at.row() < firstRow || at.row() > lastRow) continue;
        top = top < 0 ? at.row() : std::min(top, at.row());
        bottom = std::max(bottom, at.row());
    }
    if (top >= 0) emit dataChanged(index(top, 0), index(bottom, kColumnCount - 1));
}

void TFileListModel::rebuild() {
    beginResetModel();
    // UpdateFileList filters by the find text and find columns and applies grouping; any rebuild
    // also leaves the duplicate view.
    fTree = UpdateFileList(fList, fFind, fGrouping, TFindScope{fFindColumns, fFolder});
    fDuplicates = false;
    indexRecords();
    endResetModel();
}

void TFileListModel::showDuplicates(TFileTree tree) {
    beginResetModel();
    fTree = std::move(tree);
    fDuplicates = true;
    indexRecords();
    endResetModel();
}

void TFileListModel::regroup() {
    // GroupFileList reorders fList itself, so the rebuild that follows reads the new order.
    GroupFileList(fList, fSort.Column, fSort.Direction, fSort.Natural, fFolder);
    rebuild();
}

void TFileListModel::headerClick(int column) {
    // A shuffle mixes only what the list shows.
    QSet<int> shown;
    // Only a shuffle needs the set of shown records; the other columns pass null to HeaderClick.
    if (column == kShuffleColumn) {
        const QList<int> shownList = ShownIndices(fTree);
        shown = QSet<int>(shownList.begin(), shownList.end());
    }
    HeaderClick(fList, fSort, column, fFolder, column == kShuffleColumn ? &shown : nullptr);
    rebuild();
}

void TFileListModel::indexRecords() {
    // The rows shown, and per record the row of its first file row (-1 when not shown, as
    // under a collapsed group). A duplicate stands in several groups; its first row counts.
    fRows.clear();
    // counted makes a record that appears in several groups add only once to fShownFiles.
    fRowOf.assign(size_t(fList.Count()), -1);
    std::vector<bool> counted(size_t(fList.Count()), false);
    int files = 0;
    const auto file = [&](int record, int row) {
        if (record < 0 || record >= int(fRowOf.size())) return;
        // The first visible row wins, and a file under a collapsed group still counts as shown.
        // For example, a collapsed group of 3 plus 2 loose files gives 3 rows and 5 shown files.
        if (row >= 0 && fRowOf[size_t(record)] < 0) fRowOf[size_t(record)] = row;
        if (!counted[size_t(record)]) {
            counted[size_t(record)] = true;
            ++files;
        }
    };
    for (int t = 0; t < int(fTree.size()); ++t) {
        const TListNode& n = fTree[size_t(t)];
        // Each top node takes a row, whether it is a group header or a loose file.
        fRows.push_back({t, -1});
        if (!n.IsGroup()) {
            file(n.Index, int(fRows.size()) - 1);
            continue;
        }
        for (int c = 0; c < int(n.Children.size()); ++c) {
            int row = -1;
            if (n.Expanded) {
                fRows.push_back({t, c});
                row = int(fRows.size()) - 1;
            }
            file(n.Children[size_t(c)].Index, row);
        }
    }
    fShownFiles = files;
}

QModelIndex TFileListModel::indexOfRecord(int recordIndex, int column) const {
    if (recordIndex < 0 || recordIndex >= int(fRowOf.size()) || fRowOf[size_t(recordIndex)] < 0) return {};
    return index(fRowOf[size_t(recordIndex)], column);
}

QList<int> TFileListModel::recordsIn(const QItemSelection& selection) const {
    QList<int> records;
    // seen keeps a record to one entry when it is selected on several rows (duplicates) or in
    // overlapping ranges.
    std::vector<bool> seen(size_t(fList.Count()), false);
    for (const QItemSelectionRange& range : selection) {
        if (range.model() != this) continue;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            // Column 0 is enough, because the record depends only on the row; group rows give -1
            // and are skipped.
            const int record = recordIndex(index(row, 0));
            if (record < 0 || seen[size_t(record)]) continue;
            seen[size_t(record)] = true;
            records << record;
        }
    }
    return records;
}

void TFileListModel::recordChanged(int recordIndex) {
    const QModelIndex first = indexOfRecord(recordIndex, 0);
    if (!first.isValid()) return;
    // Only the record's first row, the one fRowOf keeps, is announced.
    emit dataChanged(first, first.siblingAtColumn(kColumnCount - 1));
}

void TFileListModel::setPlayingPath(const QString& path) {
    if (path == fPlayingPath) return;
    // Both the previously playing row and the new one are redrawn, so bold and colour move from
    // one to the other.
    const QString before = std::exchange(fPlayingPath, path);
    for (const QString& name : {before, path})
        if (!name.isEmpty()) recordChanged(fList.IndexOfName(name));
}

bool TFileListModel::isPlaying(int recordIndex) const {
    return !fPlayingPath.isEmpty() && recordIndex >= 0 && recordIndex < fList.Count() &&
           fList.At(recordIndex).Name == fPlayingPath;
}

int TFileListModel::groupCount() const {
    int groups = 0;
    for (const TListNode& n : fTree) groups += n.IsGroup() ? 1 : 0;
    return groups;
}

Qt::CheckState TFileListModel::groupCheckState(const TListNode& group) const {
    int checked = 0;
    for (const TListNode& child : group.Children) checked += isChecked(child.Index) ? 1 : 0;
    if (checked == 0) return Qt::Unchecked;
    // For example, 2 of 5 files checked gives partially checked; a group without files gives
    // unchecked, since its count is 0.
    return checked == int(group.Children.size()) ? Qt::Checked : Qt::PartiallyChecked;
}

bool TFileListModel::isChecked(int recordIndex) const {
    return recordIndex >= 0 && recordIndex < fList.Count() && fChecked.contains(fList.At(recordIndex).Name);
}

void TFileListModel::setRecordChecked(int recordIndex, bool checked) {
    if (recordIndex < 0 || recordIndex >= fList.Count()) return;
    if (checked)
        fChecked.insert(fList.At(recordIndex).Name);
    else
        fChecked.remove(fList.At(recordIndex).Name);
}

QList<int> TFileListModel::checkedRecords() const {
    QList<int> result;
    QSet<int> seen; // duplicates show a file more than once
    // The order is the one ShownIndices gives; seen drops the repeats of files shown in several
    // duplicate groups.
    for (int i : ShownIndices(fTree))
        if (isChecked(i) && !seen.contains(i)) {
            seen.insert(i);
            result << i;
        }
    return result;
}

void TFileListModel::setAllChecked(bool checked) {
    // Only shown files change; marks of files hidden by the find text stay as they were.
    for (int i : ShownIndices(fTree)) setRecordChecked(i, checked);
    columnChanged(fCheckColumn);
}
