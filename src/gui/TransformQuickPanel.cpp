/*
 * Builds the script strip: a wrapping, left-to-right list of checkable script names beside a "New
 * transform" button. The panel keeps its own copy of the scripts and updates it before emitting
 * switched(), so a receiver can read the new state from scripts(). setScripts() replaces that copy
 * and rebuilds every item, with fFilling set so that the check states it assigns are not taken for
 * user clicks.
 */
#include "gui/TransformQuickPanel.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>

TTransformQuickPanel::TTransformQuickPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fList = new QListWidget(this);
    fList->setFlow(QListView::LeftToRight);
    fList->setWrapping(true);
    // Room for about three rows of names, plus 12 pixels for the frame and spacing.
    fList->setMaximumHeight(fList->fontMetrics().height() * 3 + 12);
    layout->addWidget(fList, 1);
    fNew = new QPushButton(tr("New transform"), this);
    layout->addWidget(fNew);
    connect(fNew, &QPushButton::clicked, this, &TTransformQuickPanel::newRequested);
    connect(fList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = fList->row(item);
        // Ignores the changes setScripts() makes itself and any item whose row has no script in
        // the copy.
        if (fFilling || row < 0 || row >= fSet.Scripts().size()) return;
        const bool on = item->checkState() == Qt::Checked;
        // itemChanged also fires for changes other than the check state, so only a real change of
        // the switch is stored and signalled.
        if (fSet.Scripts()[row].Enabled == on) return;
        fSet.Scripts()[row].Enabled = on;
        emit switched(row, on);
    });
    connect(fList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit editRequested(fList->row(item)); });
}

void TTransformQuickPanel::setScripts(const TTransformSet& scripts) {
    fSet = scripts;
    fFilling = true;
    fList->clear();
    for (const TTransformScript& s : fSet.Scripts()) {
        auto* item = new QListWidgetItem(s.Name, fList);
        item->setToolTip(s.Target);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(s.Enabled ? Qt::Checked : Qt::Unchecked);
    }
    fFilling = false;
}
