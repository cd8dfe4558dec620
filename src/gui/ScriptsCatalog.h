#pragma once
// The scripts the export and transform pages offer: the names of the export scripts (*.tse)
// and transform scripts (*.tst) in the scripts folder, re-read whenever the folder changes.
// The chosen export script stays chosen across a reload as long as it still exists.

#include <QString>
#include <QStringList>

class TScriptsCatalog {
public:
    // Lists the folder again; names are the file names without extension, in name order
    // (natural when asked). A missing folder gives empty lists.
    void Reload(const QString& folder, bool natural = true);

    QString Folder() const { return fFolder; }
    const QStringList& ExportScripts() const { return fExport; }
    const QStringList& TransformScripts() const { return fTransform; }

    // The chosen export script; empty when none (or it is gone).
    QString SelectedExport() const { return fSelected; }
    // Chooses a script by name (case-insensitive); false, and nothing chosen, when the
    // catalog has no such script.
    bool SelectExport(const QString& name);
    // Path of an export script by name; empty when the catalog has none of that name.
    QString ExportPath(const QString& name) const;

private:
    QString fFolder;
    QStringList fExport;
    QStringList fTransform;
    QString fSelected;
};
