#pragma once
// The file list's tree view. Group rows show their label across the whole row. The view
// paints that itself instead of marking group rows as spanning: the view's own spanning
// makes every layout of a large list slow (seconds for 100,000 rows in a few dozen groups).

#include <QTreeView>

class TFileListModel;

class TFileListView : public QTreeView {
    Q_OBJECT
public:
    explicit TFileListView(QWidget* parent = nullptr);

    // Where a group row's label goes: from the text position of the leftmost column shown
    // to the right end of the last one; empty for other rows.
    QRect groupLabelRect(const QModelIndex& index) const;

    // Selects every row with one range per group; the view's own way makes a range per row.
    void selectAll() override;

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    const TFileListModel* listModel() const;
    // The leftmost and rightmost columns the user sees (logical indices); -1 when none.
    int firstShownColumn() const;
    int lastShownColumn() const;
    // The label's style option: the leftmost column's cell widened to the row's end.
    QStyleOptionViewItem labelOption(const QModelIndex& index) const;
};
