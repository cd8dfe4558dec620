#pragma once
// Order, width and visibility of the file list's columns, and their text form in the
// settings: one "i<column>:w<width>:v<t|f>," entry per position.

#include <QList>
#include <QString>

struct TColumnState {
    int column = 0;
    int width = 120;
    bool visible = true;
    bool operator==(const TColumnState&) const = default;
};

// The language key of a file-list column's caption (column 0..32).
QString FileListCaptionKey(int column);

class TColumnLayout {
public:
    static constexpr int kColumnCount = 33;
    // Wider columns are cut to this, so a damaged file cannot ask for absurd sizes.
    static constexpr int kMaxWidth = 10000;
    // The layout used when there is no settings file yet.
    static const QString& FreshLayout();
    // The layout used when a settings file lacks the key; it ends inside its last entry,
    // so only the first 18 positions are given.
    static const QString& MissingKeyLayout();

    // Columns 0..32 in their own order, default width, all visible.
    TColumnLayout();

    // Applies a layout text on top of the current state: the entry at position p moves its
    // column to p and sets its width (a non-number reads as 0) and visibility ("vf" hides,
    // anything else shows). Entries naming no valid column, or a column an earlier entry
    // already placed, are skipped; positions beyond the text keep their order.
    void apply(const QString& text);
    QString build() const;

    const QList<TColumnState>& positions() const { return fPositions; }
    // State of a column (by its number), and its position.
    const TColumnState& column(int column) const;
    int positionOf(int column) const;

    void setPositions(const QList<TColumnState>& positions);

private:
    QList<TColumnState> fPositions;
};
