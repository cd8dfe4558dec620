/*
 * Lets a QTreeView show the flat group rows of TFileListModel, which has no real child rows. The
 * view paints a branch arrow on groups that have files. It toggles a group on a left click on that
 * arrow, on a double click, and with the Left, Right, Minus and Plus keys. It paints each group's
 * label across all visible columns. File rows emit fileOpened on Enter or a double click. The
 * header draws through a proxy style that swaps the sort arrows, and an empty model shows a
 * centred hint text.
 */
#include "gui/FileListView.h"

#include "gui/FileListModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionHeader>

namespace {
// Qt hands an ascending header the "down" mark, and Fusion draws that as a downward arrow.
// The list (and its sort menu) says ascending with an upward arrow, as most programs do.
class TSortArrowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_IndicatorHeaderArrow) {
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
                QStyleOptionHeader turned(*header);
                // A copy of the option with the sort mark swapped is drawn, so ascending shows the
                // upward arrow.
                if (header->sortIndicator == QStyleOptionHeader::SortDown)
                    turned.sortIndicator = QStyleOptionHeader::SortUp;
                else if (header->sortIndicator == QStyleOptionHeader::SortUp)
                    turned.sortIndicator = QStyleOptionHeader::SortDown;
                QProxyStyle::drawPrimitive(element, &turned, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};
} // namespace

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent) {
    // The proxy wraps a fresh instance of the application's style, found by name, and is given to
    // the header alone. Parenting it to the header ends its life with the header.
    auto* arrows = new TSortArrowStyle(QStyleFactory::create(QApplication::style()->name()));
    arrows->setParent(header());
    header()->setStyle(arrows);
}

TFileListModel* TFileListView::listModel() const {
    return qobject_cast<TFileListModel*>(model());
}

bool TFileListView::isGroupRow(const QModelIndex& index) const {
    const TFileListModel* m = listModel();
    return m && m->isGroup(index);
}

bool TFileListView::onArrow(const QModelIndex& index, const QPoint& pos) const {
    if (!isGroupRow(index)) return false;
    // A treePosition of -1 places the tree on the first visual column, so that column's logical
    // index is used.
    const int treeColumn = treePosition() >= 0 ? treePosition() : header()->logicalIndex(0);
    const int left = header()->sectionViewportPosition(treeColumn);
    // The arrow sits in the indentation at the left of the tree column. For a column starting at x
    // = 0 with an indentation of 20, clicks at x 0 to 19 hit it.
    return pos.x() >= left && pos.x() < left + indentation();
}

void TFileListView::toggle(const QModelIndex& group) {
    TFileListModel* m = listModel();
    if (m && m->isGroup(group)) m->setExpanded(group, !m->isExpanded(group));
}

void TFileListView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    QTreeView::drawBranches(painter, rect, index);
    const TFileListModel* m = listModel();
    // The base class draws no arrow for rows without model children, so one is added here for
    // groups that have files.
    if (!m || !m->isGroup(index) || m->childCount(index) == 0) return;
    QStyleOption opt;
    opt.initFrom(this);
    // The arrow takes one indentation width at the right end of the branch area.
    opt.rect = QRect(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height());
    opt.state = QStyle::State_Item | QStyle::State_Children;
    if (m->isExpanded(index)) opt.state |= QStyle::State_Open;
    if (selectionModel() && selectionModel()->isSelected(index)) opt.state |= QStyle::State_Selected;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, this);
}

void TFileListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click on the arrow is consumed, so it toggles the group without changing the selection.
    if (event->button() == Qt::LeftButton && onArrow(index, event->position().toPoint())) {
        toggle(index);
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TFileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A double click anywhere on a group row toggles it instead of reaching the base class.
    if (event->button() == Qt::LeftButton && isGroupRow(index)) {
        toggle(index);
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
    // After the base handling, a double click on a file row opens the file unless it landed on the
    // check box, so quick clicks on a box do not open anything.
    if (event->button() == Qt::LeftButton && index.isValid() && !isGroupRow(index) &&
        !onCheckBox(index, event->position().toPoint()))
        emit fileOpened(index);
}

bool TFileListView::onCheckBox(const QModelIndex& index, const QPoint& pos) const {
    if (!(index.flags() & Qt::ItemIsUserCheckable)) return false;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = visualRect(index);
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    // The box's rect is computed by the style for the cell's visual rect with a check indicator
    // added.
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this).contains(pos);
}

void TFileListView::setEmptyText(const QString& text) {
    if (fEmptyText == text) return;
    fEmptyText = text;
    viewport()->update();
}

void TFileListView::paintEvent(QPaintEvent* event) {
    QTreeView::paintEvent(event);
    // The hint is drawn only when there is a text and the model has no rows.
    if (fEmptyText.isEmpty() || !model() || model()->rowCount() > 0) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QRect area = viewport()->rect().adjusted(24, 24, -24, -24);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, fEmptyText);
}

void TFileListView::keyPressEvent(QKeyEvent* event) {
    TFileListModel* m = listModel();
    const QModelIndex current = currentIndex();
    // Enter opens a file row; on a group row it falls through to the expand keys and the base
    // class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && current.isValid() &&
        !(m && m->isGroup(current))) {
        emit fileOpened(current);
        event->accept();
        return;
    }
    if (m && m->isGroup(current)) {
        const int key = event->key();
        // Left or Minus collapses only an expanded group; otherwise the base class handles the
        // key, for example to move.
        if ((key == Qt::Key_Left || key == Qt::Key_Minus) && m->isExpanded(current)) {
            m->setExpanded(current, false);
            event->accept();
            return;
        }
        if ((key == Qt::Key_Right || key == Qt::Key_Plus) && !m->isExpanded(current)) {
            m->setExpanded(current, true);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

int TFileListView::firstShownColumn() const {
    const QHeaderView* h = header();
    // The header is walked in visual order and the logical index is returned; -1 when every column
    // is hidden.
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
    // The rect is stretched to the right edge of the last visible column, so the label can span
    // the row; max keeps at least the first cell's width.
    rect.setRight(std::max(rect.right(), h->sectionViewportPosition(last) + h->sectionSize(last) - 1));
    opt.rect = rect;
    opt.index = cell;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    const QVariant check = cell.data(Qt::CheckStateRole);
    // The check state is valid only when the first visible column is the check column, and then
    // room is left for the group's box.
    if (check.isValid()) {
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.checkState = check.value<Qt::CheckState>();
    }
    // The label comes from GroupLabelRole, because group cells return no display text.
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
    // The text area the style leaves within the label's row-wide rect, after any check box;
    // drawRow paints into the same area.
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
    // The colour group follows the view's state: disabled, then inactive when the window is not
    // active, else normal.
    QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !isActiveWindow()) group = QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // The label is elided at the right to fit the text area on one line.
    const QString text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, int(opt.displayAlignment) | Qt::TextSingleLine, text);
    painter->restore();
}
