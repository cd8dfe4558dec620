#include "gui/FileListModel.h"

#include "filelist/ListColumns.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>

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

QString groupText(const TListNode& n) {
    if (n.Grp2.isEmpty()) return n.Grp;
    return n.Grp + QStringLiteral("  (") + n.Grp2 + QLatin1Char(')');
}
} // namespace

TFileListModel::TFileListModel(TRecordList& list, QObject* parent) : QAbstractItemModel(parent), fList(list) {
    for (int c = 0; c < kColumnCount; ++c) fCaptions << ColumnCaption(c);
}

// Top-level rows carry id 0; a file under a group carries the group's row + 1.
QModelIndex TFileListModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= kColumnCount || row < 0) return {};
    if (!parent.isValid()) {
        if (row >= int(fTree.size())) return {};
        return createIndex(row, column, quintptr(0));
    }
    if (parent.internalId() != 0 || parent.row() >= int(fTree.size())) return {};
    if (row >= int(fTree[size_t(parent.row())].Children.size())) return {};
    return createIndex(row, column, quintptr(parent.row() + 1));
}

QModelIndex TFileListModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(fTree.size());
    if (parent.internalId() != 0 || parent.column() != 0) return 0;
    return int(fTree[size_t(parent.row())].Children.size());
}

int TFileListModel::columnCount(const QModelIndex&) const {
    return kColumnCount;
}

const TListNode* TFileListModel::node(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    if (index.internalId() == 0) {
        if (index.row() >= int(fTree.size())) return nullptr;
        return &fTree[size_t(index.row())];
    }
    const size_t group = size_t(index.internalId() - 1);
    if (group >= fTree.size() || index.row() >= int(fTree[group].Children.size())) return nullptr;
    return &fTree[group].Children[size_t(index.row())];
}

int TFileListModel::recordIndex(const QModelIndex& index) const {
    const TListNode* n = node(index);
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
            return groupText(*n);
        case Qt::FontRole: {
            QFont font = QGuiApplication::font();
            font.setBold(true);
            return font;
        }
        case Qt::CheckStateRole:
            if (column == fCheckColumn) return groupCheckState(*n);
            return {};
        default:
            return {};
        }
    }
    if (n->Index < 0 || n->Index >= fList.Count()) return {};
    const TMetaData& r = fList.At(n->Index);
    switch (role) {
    case Qt::DisplayRole:
        return CellText(r, column);
    case Qt::ToolTipRole:
        if (column == lcFilename || column == lcPath) return r.Name;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(column));
    case Qt::ForegroundRole:
        // A file not read yet shows only its name, dimmed.
        if (r._tag == 0) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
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
    if (!n || role != Qt::CheckStateRole || index.column() != fCheckColumn) return false;
    const bool checked = value.value<Qt::CheckState>() != Qt::Unchecked;
    if (n->IsGroup()) {
        for (const TListNode& child : n->Children) setRecordChecked(child.Index, checked);
        if (fDuplicates) {
            columnChanged(fCheckColumn);
            return true;
        }
        if (!n->Children.empty())
            emit dataChanged(this->index(0, fCheckColumn, index),
                             this->index(int(n->Children.size()) - 1, fCheckColumn, index), {role});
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
    const QModelIndex group = index.parent();
    if (group.isValid()) {
        const QModelIndex cell = this->index(group.row(), fCheckColumn);
        emit dataChanged(cell, cell, {role});
    }
    return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
    if (!node(index)) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == fCheckColumn) f |= Qt::ItemIsUserCheckable;
    // Files are leaves: saying so spares the view a look-up per row on every layout, which
    // made laying out a large grouped list slow.
    if (index.internalId() != 0 || !node(index)->IsGroup()) f |= Qt::ItemNeverHasChildren;
    return f;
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
    for (int c = 0; c < kColumnCount && c < captions.size(); ++c) fCaptions[c] = captions[c];
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void TFileListModel::setCheckColumn(int column) {
    if (column < 0 || column >= kColumnCount || column == fCheckColumn) return;
    const int old = fCheckColumn;
    fCheckColumn = column;
    columnChanged(old);
    columnChanged(column);
}

void TFileListModel::columnChanged(int column) {
    if (fTree.empty()) return;
    const QList<int> roles = {Qt::CheckStateRole};
    emit dataChanged(index(0, column), index(int(fTree.size()) - 1, column), roles);
    for (int row = 0; row < int(fTree.size()); ++row) {
        const TListNode& n = fTree[size_t(row)];
        if (n.Children.empty()) continue;
        const QModelIndex parent = index(row, 0);
        emit dataChanged(index(0, column, parent), index(int(n.Children.size()) - 1, column, parent), roles);
    }
}

void TFileListModel::setGrouping(bool on) {
    if (fGrouping == on) return;
    fGrouping = on;
    rebuild();
}

void TFileListModel::setFindText(const QString& text) {
    if (fFind == text && !fDuplicates) return;
    fFind = text;
    rebuild();
}

void TFileListModel::clear() {
    beginResetModel();
    fTree.clear();
    fRowOf.clear();
    fChecked.clear();
    fShownFiles = 0;
    fDuplicates = false;
    endResetModel();
}

void TFileListModel::rebuild() {
    beginResetModel();
    fTree = UpdateFileList(fList, fFind, fGrouping);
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
    GroupFileList(fList, fSort.Column, fSort.Direction, fSort.Natural, fFolder);
    rebuild();
}

void TFileListModel::headerClick(int column) {
    // A shuffle mixes only what the list shows.
    QSet<int> shown;
    if (column == kShuffleColumn) {
        const QList<int> shownList = ShownIndices(fTree);
        shown = QSet<int>(shownList.begin(), shownList.end());
    }
    HeaderClick(fList, fSort, column, fFolder, column == kShuffleColumn ? &shown : nullptr);
    rebuild();
}

void TFileListModel::indexRecords() {
    // Per record: its group's row (-1 at the top) and its row; group -2 when not shown.
    fRowOf.assign(size_t(fList.Count()), {-2, 0});
    int shown = 0;
    const auto place = [&](int record, int group, int row) {
        if (record < 0 || record >= int(fRowOf.size()) || fRowOf[size_t(record)].first != -2) return;
        fRowOf[size_t(record)] = {group, row};
        ++shown;
    };
    for (int row = 0; row < int(fTree.size()); ++row) {
        const TListNode& n = fTree[size_t(row)];
        if (!n.IsGroup()) {
            place(n.Index, -1, row);
            continue;
        }
        // A duplicate stands in several groups; its first row is the one to find.
        for (int c = 0; c < int(n.Children.size()); ++c) place(n.Children[size_t(c)].Index, row, c);
    }
    fShownFiles = shown;
}

QModelIndex TFileListModel::indexOfRecord(int recordIndex, int column) const {
    if (recordIndex < 0 || recordIndex >= int(fRowOf.size())) return {};
    const std::pair<int, int>* it = &fRowOf[size_t(recordIndex)];
    if (it->first == -2) return {};
    if (it->first < 0) return index(it->second, column);
    return index(it->second, column, index(it->first, 0));
}

QList<int> TFileListModel::recordsIn(const QItemSelection& selection) const {
    QList<int> records;
    std::vector<bool> seen(size_t(fList.Count()), false);
    for (const QItemSelectionRange& range : selection) {
        if (range.model() != this) continue;
        const QModelIndex parent = range.parent();
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const int record = recordIndex(index(row, 0, parent));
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
    emit dataChanged(first, first.siblingAtColumn(kColumnCount - 1));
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
    for (int i : ShownIndices(fTree))
        if (isChecked(i) && !seen.contains(i)) {
            seen.insert(i);
            result << i;
        }
    return result;
}

void TFileListModel::setAllChecked(bool checked) {
    for (int i : ShownIndices(fTree)) setRecordChecked(i, checked);
    columnChanged(fCheckColumn);
}
