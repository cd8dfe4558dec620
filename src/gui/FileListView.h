#pragma once
// The file list's view over the flat list of rows: a group row shows an expand arrow and
// its label across the whole row, and collapses or expands its files (arrow click, double
// click, Left/Right/-/+). The view paints the label itself instead of marking the row as
// spanning: the view's own spanning makes every layout of a large list slow.

#include <QTreeView>

class TFileListModel;

class TFileListView : public QTreeView {
    Q_OBJECT
public:
    explicit TFileListView(QWidget* parent = nullptr);

    // Where a group row's label goes: from the text position of the leftmost column shown
    // to the right end of the last one; empty for other rows.
    QRect groupLabelRect(const QModelIndex& index) const;

    // What an empty list says in its middle (why a folder shows nothing).
    void setEmptyText(const QString& text);
    QString emptyText() const { return fEmptyText; }

signals:
    // A double click or Enter on a file's row.
    void fileOpened(const QModelIndex& index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    TFileListModel* listModel() const;
    bool isGroupRow(const QModelIndex& index) const;
    // Whether a point of the viewport lies on a row's expand arrow.
    bool onArrow(const QModelIndex& index, const QPoint& pos) const;
    // Whether a point lies on a cell's check box (a double click there only checks).
    bool onCheckBox(const QModelIndex& index, const QPoint& pos) const;
    void toggle(const QModelIndex& group);
    // The leftmost and rightmost columns the user sees (logical indices); -1 when none.
    int firstShownColumn() const;
    int lastShownColumn() const;
    // The label's style option: the leftmost column's cell widened to the row's end.
    QStyleOptionViewItem labelOption(const QModelIndex& index) const;

    QString fEmptyText;
};
