#pragma once
// Texts of the status line and the info panel, kept apart from the widgets so they can be
// checked without a window.

#include "filelist/RecordList.h"

#include <QList>
#include <QString>

class TLanguage;

struct TSelectionTotals {
    int Files = 0;
    qint64 Size = 0; // bytes
    qint64 Time = 0; // milliseconds
};

// Sums size and duration of the given records; indices outside the list are skipped.
TSelectionTotals SelectionTotals(const TRecordList& list, const QList<int>& indices);

// A total duration as hours:minutes:seconds with two-digit hours, three from 100 hours on.
QString FormatTotalTime(qint64 milliseconds);

// The status line: the file count alone, or for a selection the selected count of the list
// size with the selection's total size and duration.
QString StatusText(const TLanguage& lang, int listCount, const TSelectionTotals& selection);

// Progress of the background read: "Reading file n (p%)" from the language file.
QString ScanProgressText(const TLanguage& lang, int done, int percent);

// The stream description of a record as lines for the info panel (stored with "\r"
// between lines); a placeholder that was never read has none.
QString InfoText(const TMetaData& record);
