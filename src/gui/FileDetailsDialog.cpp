/*
 * Shows one file's details as a two-column tree, label and value. Each section becomes a bold
 * header row spanning both columns and starting expanded, with its label and value rows beneath
 * it. The dialog offers only Close.
 */
#include "gui/FileDetailsDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

TFileDetailsDialog::TFileDetailsDialog(const QString& title, const QList<TDetailSection>& sections,
                                       QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    fRows = new QTreeWidget(this);
    fRows->setColumnCount(2);
    fRows->setHeaderHidden(true);
    fRows->setRootIsDecorated(false);
    fRows->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fRows->setWordWrap(true);
    for (const TDetailSection& section : sections) {
        auto* head = new QTreeWidgetItem(fRows, {section.Title});
        QFont bold = head->font(0);
        bold.setBold(true);
        head->setFont(0, bold);
        head->setFirstColumnSpanned(true);
        for (const TDetailRow& row : section.Rows) {
            auto* item = new QTreeWidgetItem(head, {row.Label, row.Value});
            // The tooltip repeats the value, so a long value that the column cuts off can still be
            // read whole.
            item->setToolTip(1, row.Value);
        }
        head->setExpanded(true);
    }
    // The column is sized after all rows exist, so the label column fits the widest label; the
    // stretched last section then gives the value column the rest of the width.
    fRows->resizeColumnToContents(0);
    fRows->header()->setStretchLastSection(true);
    layout->addWidget(fRows);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 520);
}
