#pragma once
// File and folder names made from tag values, and the parts of a path that templates show.
//
// Paths here are the program's own ("/" between folders). A path without any "/" is taken to
// be in the backslash form of another system (a playlist or CUE sheet written elsewhere), so
// that it still splits into folders.

#include <QString>
#include <QStringView>

// One path component that is safe to create: ':' '*' '<' '>' '|' '\' become '-', '/' ',', '?'
// '!', '"' '\'', control characters a space (so names stay valid on FAT, exFAT and NTFS
// devices too); leading dots and spaces go (no hidden files), trailing ones too unless
// keepTrailing. A result that would be empty, "." or ".." is "_": a name can never climb
// out of or stay in its folder.
QString CleanFileName(const QString& name, bool keepTrailing);
QString CleanFileNameAll(const QString& name);

// The name of the level-th folder above a file (1 = its own folder); empty when the path has
// no folder that high. "/music/Artist/Album/01.mp3": 1 "Album", 2 "Artist", 3 "music".
QString FolderLevelName(const QString& path, int level);

// The separator a path uses: '/' when it holds one, else '\'.
QChar PathSeparator(QStringView path);

// target made relative to baseFolder: "../" for each folder of the base that the target does
// not share, then the rest of the target (a folder target keeps its trailing separator). When
// the two do not start alike (one rooted and one not, other drives) the target stays as it is.
QString RelativePath(const QString& target, const QString& baseFolder);
