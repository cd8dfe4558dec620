#pragma once
// The 33 columns of the file list: captions, the text of each cell, and the record field
// behind the columns that show one.

#include "model/MetaData.h"

#include <QString>

constexpr int kColumnCount = 33;
// Sort-only columns beyond the visible ones.
constexpr int kShuffleColumn = 33;
constexpr int kCoverColumn = 49;

enum TListColumn {
    lcFilename = 0,
    lcPath = 1,
    lcArtist = 2,
    lcTitle = 3,
    lcTrack = 4,
    lcAlbum = 5,
    lcYear = 6,
    lcGenre = 7,
    lcComment = 8,
    lcTag = 9,
    lcName = 10,
    lcLength = 11,
    lcBitRate = 12,
    lcFileSize = 13,
    lcMode = 14,
    lcSamplerate = 15,
    lcKind = 16,
    lcAlbumArtist = 17,
    lcModified = 18,
    lcBPM = 19,
    lcComposer = 20,
    lcDisc = 21,
    lcPublisher = 22,
    lcEncodedBy = 23,
    lcCopyright = 24,
    lcOrigArtist = 25,
    lcGrouping = 26,
    lcLyricist = 27,
    lcRemixedBy = 28,
    lcConductor = 29,
    lcDescription = 30,
    lcISRC = 31,
    lcURL = 32,
};

// English caption of a column (language files replace it); empty for column 10 and for
// numbers outside 0..32. The cover column 49 is "Cover".
QString ColumnCaption(int column);
// The field key a column shows directly (ARTIST, TITLE, ...); empty for the others.
QString ColumnField(int column);
// A column by its number or its caption (case-insensitive); -1 when neither.
int ColumnFromText(const QString& text);

// The text the list shows in a cell. A cell whose text comes out empty shows one blank.
// baseFolder (with trailing separator): the Path column shows the folder relative to it.
QString CellText(const TMetaData& record, int column, const QString& baseFolder = {});

// A text as long as what a column usually shows (dates in the locale's form), for default
// column widths.
QString TypicalCellText(int column);

// Parts of Name: the file name, and the folder with its trailing separator.
QString FileNamePart(const QString& path);
QString FolderPart(const QString& path);
