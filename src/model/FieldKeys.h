#pragma once
// The record's field keys that code names, in one place. Containers hold any key; these are
// the ones a behaviour is attached to (columns, totals, covers, the tag editor's boxes).

#include <QLatin1String>

namespace FieldKey {
inline constexpr QLatin1String kTitle{"TITLE"};
inline constexpr QLatin1String kArtist{"ARTIST"};
inline constexpr QLatin1String kAlbum{"ALBUM"};
inline constexpr QLatin1String kAlbumArtist{"ALBUMARTIST"};
inline constexpr QLatin1String kYear{"YEAR"};
inline constexpr QLatin1String kGenre{"GENRE"};
inline constexpr QLatin1String kComment{"COMMENT"};
inline constexpr QLatin1String kTrack{"TRACK"};
inline constexpr QLatin1String kTotalTracks{"TOTALTRACKS"};
inline constexpr QLatin1String kDisc{"DISC"};
inline constexpr QLatin1String kTotalDiscs{"TOTALDISCS"};
inline constexpr QLatin1String kComposer{"COMPOSER"};
inline constexpr QLatin1String kLyrics{"LYRICS"};
inline constexpr QLatin1String kCompilation{"COMPILATION"};
// Not a tag field: the size and description of the first picture ("1234|front"), shown like
// one so that lists can sort and group by it.
inline constexpr QLatin1String kCover{"@COVER@"};
} // namespace FieldKey
