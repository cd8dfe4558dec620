/*
 * Column widths are computed from text-measuring functions that are passed in, and either function
 * may be absent. The default width is the larger of the caption and the typical cell text, and at
 * least 1. The fit width is at least 1 and at most the larger of the default and 40% of the list:
 * a list 1000 wide with default 90 caps at 400, and one 200 wide caps at 90.
 */
#include "app/ColumnWidths.h"

#include "filelist/ListColumns.h"

#include <algorithm>

int DefaultColumnWidth(int column, const QString& caption, const TColumnMetrics& metrics) {
    const int captionWidth = metrics.CaptionWidth ? metrics.CaptionWidth(caption) + metrics.CaptionExtra : 0;
    const int cellWidth =
        metrics.CellWidth ? metrics.CellWidth(TypicalCellText(column)) + metrics.CellExtra : 0;
    return std::max({captionWidth, cellWidth, 1});
}

int FitColumnWidth(int contentsWidth, int defaultWidth, int listWidth) {
    const int cap = std::max(defaultWidth, listWidth * kFitShare / 100);
    return std::clamp(contentsWidth, 1, cap);
}
