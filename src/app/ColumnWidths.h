#pragma once
// Widths of the file list's columns from the font in use: by default the wider of the
// caption and the column's typical content, and for "fit to contents" the widest text shown
// but no more than a share of the list, so one long comment cannot push every other column
// out of sight.

#include <QString>
#include <functional>

// How wide a text is in a font, in device-independent pixels.
using TTextWidth = std::function<int(const QString&)>;

struct TColumnMetrics {
    TTextWidth CaptionWidth; // the header's font
    TTextWidth CellWidth;    // the list's font
    int CaptionExtra = 0;    // the header's margins and sort arrow
    int CellExtra = 0;       // a cell's margins
};

// A column's default width: its caption or its typical content (TypicalCellText), whichever
// needs more.
int DefaultColumnWidth(int column, const QString& caption, const TColumnMetrics& metrics);

// "Fit to contents": the contents' width (caption included), at most kFitShare percent of
// the list's width, or the column's default width when that is more.
constexpr int kFitShare = 40;
int FitColumnWidth(int contentsWidth, int defaultWidth, int listWidth);
