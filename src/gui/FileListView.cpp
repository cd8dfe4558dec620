#include "gui/FileListView.h"

#include "gui/FileListModel.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QPainter>

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent) {}

const TFileListModel* TFileListView::listModel() const {
    return qobject_cast<const TFileListModel*>(model());
}

int TFileListView::firstShownColumn() const {
    const QHeaderView* h = header();
    for (int v = 0; v < h->count(); ++v)
        if (!h->isSectionHidden(h->logicalIndex(v))) return h->logicalIndex(v);
    return -1;
}

int TFileListView::lastShownColumn() const {
    const QHeaderView* h = header();
    for (int v = h->count() - 1; v >= 0; --v)
        if (!h->isSectionHidden(h->logicalIndex(v))) return h->logicalIndex(v);
    return -1;
}

QStyleOptionViewItem TFileListView::labelOption(const QModelIndex& index) const {
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    const int first = firstShownColumn(), last = lastShownColumn();
    if (first < 0) return opt;
    const QModelIndex cell = index.siblingAtColumn(first);
    QRect rect = visualRect(cell);
    const QHeaderView* h = header();
    rect.setRight(std::max(rect.right(), h->sectionViewportPosition(last) + h->sectionSize(last) - 1));
    opt.rect = rect;
    opt.index = cell;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    const QVariant check = cell.data(Qt::CheckStateRole);
    if (check.isValid()) {
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.checkState = check.value<Qt::CheckState>();
    }
    opt.text = cell.data(TFileListModel::GroupLabelRole).toString();
    opt.font = cell.data(Qt::FontRole).value<QFont>();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    if (selectionModel() && selectionModel()->isSelected(index)) opt.state |= QStyle::State_Selected;
    return opt;
}

QRect TFileListView::groupLabelRect(const QModelIndex& index) const {
    const TFileListModel* m = listModel();
    if (!m || !m->isGroup(index)) return {};
    const QStyleOptionViewItem opt = labelOption(index);
    return style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
}

void TFileListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The row as usual: background, branch, selection and the group's check box (a group's
    // cells have no text of their own).
    QTreeView::drawRow(painter, option, index);
    const TFileListModel* m = listModel();
    if (!m || !m->isGroup(index)) return;
    const QStyleOptionViewItem opt = labelOption(index);
    const QRect textRect = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    if (textRect.width() <= 0) return;
    QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !isActiveWindow()) group = QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QString text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, int(opt.displayAlignment) | Qt::TextSingleLine, text);
    painter->restore();
}

void TFileListView::selectAll() {
    QAbstractItemModel* m = model();
    if (!m || !selectionModel() || selectionMode() == NoSelection || selectionMode() == SingleSelection)
        return;
    const int rows = m->rowCount();
    if (rows == 0) return;
    const int lastColumn = m->columnCount() - 1;
    QItemSelection selection;
    selection.select(m->index(0, 0), m->index(rows - 1, lastColumn));
    for (int row = 0; row < rows; ++row) {
        const QModelIndex group = m->index(row, 0);
        const int children = m->rowCount(group);
        if (children > 0) selection.select(m->index(0, 0, group), m->index(children - 1, lastColumn, group));
    }
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
