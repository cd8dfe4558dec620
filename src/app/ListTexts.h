#pragma once
// Texts the main window shows about its list, made from the language file and plain data:
// what a scan met, the find box's count and scope, the duplicates, group rows, the title
// and the About box. The window only puts them into its widgets.

#include "filelist/FileTree.h"

#include <QList>
#include <QString>
#include <QStringList>

class TLanguage;
struct TScanReport;

// Why a folder could not be opened ("The folder … does not exist."); empty when it could.
QString FolderProblemText(const TLanguage& lang, const TScanReport& report, const QString& folder);

// What the empty list says after a scan: the folder's problem, or that it holds no music
// (with what was left out); empty when the scan found music files.
QString EmptyListText(const TLanguage& lang, const TScanReport& report, const QString& folder);

// The status line's note on what a scan left out ("368 other files skipped, 2 folders could
// not be read"); empty when it left out nothing.
QString ScanNoteText(const TLanguage& lang, const TScanReport& report);

// The list of what a scan left out: a line per kind of file with its count, then the files'
// paths, then the folders that could not be read.
QString LeftOutText(const TLanguage& lang, const TScanReport& report);

// "12 of 200 files match".
QString FindCountText(const TLanguage& lang, int shown, int total);
// What the find box searches: the file name and the captions of the given columns.
QString FindScopeText(const TLanguage& lang, const QList<int>& columns);

// "3 groups of duplicates (7 files)".
QString DuplicatesCountText(const TLanguage& lang, const TGroupCount& count);

// The stand-ins of empty group labels and mixed second labels, per column.
TGroupTexts GroupTexts(const TLanguage& lang);

// The column captions of the language (column 0..32), the built-in English one where the
// language has none.
QStringList ColumnCaptions(const TLanguage& lang);

// The window's title: the open folder (the home folder written "~") and the program's name.
QString WindowTitle(const QString& folder, const QString& homeFolder);

// The About box: the program, its version, what it does; the translation's author for a
// language other than English, and how old its file is.
QString AboutText(const TLanguage& lang, const QString& version);
