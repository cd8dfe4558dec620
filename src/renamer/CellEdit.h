#pragma once
// Typing into a cell of the file list: the file name column renames the file in its folder,
// a field column writes that one field. Either is one command of its own for Undo.

#include <QString>

// Whether a column's cells can be edited: the file name and the columns that show one field.
bool IsEditableColumn(int column);

struct TCellEditResult {
    bool Ok = false;
    bool Changed = false; // false: the text was what the cell held already
    QString NewPath;      // the file's path afterwards
    QString Error;
};

// Applies the text typed into a cell of the file's row. The file name column: the trimmed text
// is the new name in the same folder, never replacing a file (a name with "/" or an empty one
// is refused); a field column: the field takes the trimmed text (an empty one removes it; the
// track and disc columns show "3/12", so their totals go) and nothing else changes. The change is
// kept in the undo journal in journalFolder first.
TCellEditResult ApplyCellEdit(const QString& path, int column, const QString& text,
                              const QString& journalFolder);
