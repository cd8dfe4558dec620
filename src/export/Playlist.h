#pragma once
// Playlists: the file list saved as M3U, M3U8 or PLS in its shown order, and playlists of
// any origin read back into a list of files.
//
// Written: paths relative to the playlist's folder with '/' when the file lies in that
// folder, below it, or in a sibling folder of it ("../B/2.mp3"); absolute otherwise. Lines
// end with LF. M3U8 is UTF-8; M3U and PLS are in the ANSI code page, and when a name has no
// place in it the whole playlist is written in UTF-8 instead, with a warning, so every line
// still finds its file. A name that is not UTF-8 keeps its bytes in UTF-8 playlists.
//
// Read: relative and absolute paths, '\' separators of playlists made on other systems,
// file:// URLs; PLS entries are the "FileN=" lines. Entries whose file does not exist are
// reported, not dropped silently.

#include "model/MetaData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

enum class TPlaylistFormat : quint8 { M3u, M3u8, Pls };

// "m3u", "m3u8", "pls" (any case); false for anything else.
bool ParsePlaylistFormat(const QString& text, TPlaylistFormat* format);
QString PlaylistExtension(TPlaylistFormat format); // ".m3u", ".m3u8", ".pls"
// The format a file's extension names; false when it names none.
bool PlaylistFormatOfPath(const QString& path, TPlaylistFormat* format);
// The path with the format's extension appended, unless it ends with exactly that extension
// ("mix.PLS" becomes "mix.PLS.pls").
QString WithPlaylistExtension(const QString& path, TPlaylistFormat format);

struct TPlaylistEntry {
    QString Path; // absolute
    qint64 Milliseconds = 0;
    QString Artist;
    QString Title;
};
TPlaylistEntry PlaylistEntryOf(const TMetaData& record);

struct TPlaylistText {
    QByteArray Bytes;
    QStringList Warnings;
};
// The playlist's content for entries, written as a playlist at playlistPath.
TPlaylistText PlaylistText(const std::vector<TPlaylistEntry>& entries, TPlaylistFormat format,
                           const QString& playlistPath);

struct TPlaylistSave {
    QString Error; // empty when the playlist was written
    QStringList Warnings;
    bool Cancelled = false;
};
// Writes the playlist (replacing the file whole, never a music file). keepGoing is asked
// before each entry; false stops and keeps the old playlist.
TPlaylistSave SavePlaylist(const QString& path, const std::vector<TPlaylistEntry>& entries,
                           TPlaylistFormat format,
                           const std::function<bool(int done, int total)>& keepGoing = {});

struct TPlaylistRead {
    QStringList Files;   // the existing files it names, in its order
    QStringList Missing; // "line 4: ../B/gone.mp3 (no such file)"
    QString Error;       // the playlist itself cannot be read or is not text
};
TPlaylistRead ReadPlaylist(const QString& path);
// The entries of playlist text as written (before resolving), with their line numbers.
struct TPlaylistLine {
    int Line = 0;
    QString Text;
};
std::vector<TPlaylistLine> PlaylistLines(const QString& text, bool isPls);

// One step of a file in a shown list: the position it moves to (one up or down), or -1 at the
// edge or when the neighbour belongs to another group (sameGroup says whether two positions
// are siblings; none: all are).
int MoveStep(int count, int position, bool up, const std::function<bool(int, int)>& sameGroup = {});
