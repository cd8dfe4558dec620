#pragma once
// The column table of the list sort: for each sort column, how its group labels are made and
// what it compares after them, and the comparison chains built from it. The labels, the
// reference comparison and the fast sorter all read it. Only filelist includes this.

#include <QString>
#include <vector>

namespace listsort {

enum class TKind { None, Text, Name, Ordinal, Number };

enum class TSource {
    None,
    Grp,
    Field,       // the named field
    ColumnField, // the field the column shows
    AlbumArtist, // ALBUMARTIST, or ARTIST when empty
    FileName,
    Folder,
    FullPath,
    Tagver,
    Mode,
    Codec,
    Time,
    Bitrate,
    Size,
    Samplerate,
    Track,
    Disc,
    Bpm,
    Date,
    HasPicture,
};

struct TStep {
    TKind kind = TKind::None;
    TSource source = TSource::None;
    const char* field = nullptr;
    bool ascending = false; // always ascending, whatever the direction
};

enum class TGroup {
    None,
    FileNameInitial,
    Folder,
    ColumnField,
    TitleInitial,
    AlbumWithArtist,
    Tagver,
    LengthClass,
    BitrateClass,
    SizeClass,
    Mode,
    Codec,
    Samplerate,
    AlbumArtist,
    Random,
    Cover,
};

// The tie-breaks after a column's own comparison.
enum class TTies {
    None,
    FileName,    // the file name rule of column 0
    Path,        // full path by name comparison
    Title,       // TITLE, then the full path
    Artist,      // ARTIST, then the title chain
    Album,       // ALBUM, then the artist chain
    AlbumTracks, // YEAR, DISC, TRACK, TITLE, all ascending
    AlbumOrder,  // ALBUM, then the album's tracks
    YearAlbum,   // YEAR ascending, then the album order
};

struct TColumnRule {
    int column;
    TGroup group;
    TStep first; // kind None: all records compare equal
    TTies ties;
};

// The rule of a sort column. Columns without one (10 and any unknown number) get no labels
// and compare all equal.
const TColumnRule& RuleOf(int column);

// A step with the column's own field filled in.
struct TBoundStep {
    TKind kind;
    TSource source;
    QString field;
    bool ascending;
};

using TChain = std::vector<TBoundStep>;

// The group label first, then the column's comparison and its tie-breaks.
TChain FullChain(int column);

// The chain without the steps that cannot tell apart what the steps before them left
// tied: a first step comparing the very text of the group label, and repeated steps.
TChain FastChain(int column);

} // namespace listsort
