#pragma once
// The details of one file (a double click or Enter on its row): every section of
// FileDetails in a two-column list.

#include "app/FileDetails.h"

#include <QDialog>

class QTreeWidget;

class TFileDetailsDialog : public QDialog {
    Q_OBJECT
public:
    TFileDetailsDialog(const QString& title, const QList<TDetailSection>& sections,
                       QWidget* parent = nullptr);
    QTreeWidget* rows() const { return fRows; }

private:
    QTreeWidget* fRows = nullptr;
};
