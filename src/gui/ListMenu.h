#pragma once
// What the file list's sort menu and path history offer, as plain data and list operations;
// the window only turns them into actions and buttons.

#include "filelist/ListSort.h"

#include <QList>
#include <QString>
#include <QStringList>

class TLanguage;

// One entry of the sort menu: the column it sorts by and its caption.
struct TSortMenuItem {
    int Column = 0;
    QString Caption;
    // The list is sorted by this column now.
    bool Current = false;
};

// The sort menu in menu order: every sortable column 0..32 (column 10, the full name, has
// no caption and sorts nothing), then the cover column 49, then the shuffle (33).
QList<TSortMenuItem> SortMenuItems(const TLanguage& lang, const TSortState& state);

// Caption of the shuffle entry (the language files carry no text for it).
QString ShuffleCaption();

// The entry's text in the menu: the current column carries an arrow for its direction.
QString SortMenuText(const TSortMenuItem& item, int direction);

// The find box shows this while the list shows duplicates instead of the folder.
QString DuplicatesMarker();

// The folder history of the path box. Keep puts the text at the top unless an identical
// entry exists; Remove drops the last entry equal to the text; Sort orders the list
// alphabetically without regard to case. Empty texts are ignored. Each returns whether the
// list changed.
bool KeepPath(QStringList& history, const QString& text);
bool RemovePath(QStringList& history, const QString& text);
bool SortPaths(QStringList& history);
