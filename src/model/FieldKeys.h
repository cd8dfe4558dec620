#pragma once
// The record's field keys that code names, in one place. Containers hold any key; these are
// the ones a behaviour is attached to (columns, totals, covers, the tag editor's boxes).

#include <QLatin1String>

namespace FieldKey {
inline constexpr QLatin1String Title{"TITLE"};
inline constexpr QLatin1String Artist{"ARTIST"};
inline constexpr QLatin1String Album{"ALBUM"};
inline constexpr QLatin1String AlbumArtist{"ALBUMARTIST"};
inline constexpr QLatin1String Year{"YEAR"};
inline constexpr QLatin1String Genre{"GENRE"};
inline constexpr QLatin1String Comment{"COMMENT"};
inline constexpr QLatin1String Track{"TRACK"};
inline constexpr QLatin1String TotalTracks{"TOTALTRACKS"};
inline constexpr QLatin1String Disc{"DISC"};
inline constexpr QLatin1String TotalDiscs{"TOTALDISCS"};
inline constexpr QLatin1String Composer{"COMPOSER"};
inline constexpr QLatin1String Lyrics{"LYRICS"};
inline constexpr QLatin1String Compilation{"COMPILATION"};
// Not a tag field: the size and description of the first picture ("1234|front"), shown like
// one so that lists can sort and group by it.
inline constexpr QLatin1String Cover{"@COVER@"};
} // namespace FieldKey
