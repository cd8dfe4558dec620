#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

class QFile;

// File names on Linux are bytes, and not every name is UTF-8 (a library copied from an old
// system may hold Latin-1 names). Qt turns bytes that are not UTF-8 into U+FFFD, so such a
// name could be listed but never opened again. Paths in this program are QStrings that keep
// those bytes: each byte of an invalid sequence is stored as the lone surrogate U+DC80+byte,
// which no valid UTF-8 text can produce, and turns back into the same byte on the way out.
// Every path that reaches the file system goes through NativeName; Qt's own file classes
// would write such a name as "?" and must be opened through OpenNative.

// The path as the bytes the file system knows.
QByteArray NativeName(const QString& path);
// A name from the file system or the command line, keeping bytes that are not UTF-8.
QString NameFromNative(const QByteArray& bytes);
// True when the path holds bytes that are not UTF-8.
bool HasRawBytes(const QString& path);
// The path for people to read: kept bytes are written as "\xE9".
QString DisplayName(const QString& path);
// Text with kept bytes replaced by U+FFFD, for values that must be valid Unicode.
QString WithoutRawBytes(const QString& text);

// The path made absolute against the current folder and cleaned of "." and "..", as text
// (QFileInfo would pass it through the lossy conversion).
QString AbsolutePath(const QString& path);

// Parts of a path in the program's form ('/' between folders), as text:
// the folder holding path ("/" for "/x", "." for a bare name),
QString ParentFolder(const QString& path);
// the last component ("x" for "/a/x"),
QString FileNameOf(const QString& path);
// folder and name with one '/' between them,
QString JoinPath(const QString& folder, const QString& name);
// and whether path lies below folder (not the folder itself).
bool IsInside(const QString& path, const QString& folder);

// Makes a folder and the folders above it that are missing (mode 0777 less the umask). True
// when the folder exists afterwards.
bool MakeFolders(const QString& path);

// For a symbolic link, the absolute path of the file it finally points to; else the path
// itself (also when the link is broken).
QString ResolvedLink(const QString& path);

// The path as the file system resolves it, every link followed (also in its folders, and a
// final link whose target does not exist yet); for a path whose folders do not all exist, the
// resolution of the deepest existing one with the rest appended. For checking where a write
// would really land.
QString ResolvedPath(const QString& path);

// The system's text for an errno value ("No space left on device").
QString SystemErrorText(int error);

// Opens a file by its native name into a QFile (which then has no file name of its own).
// ReadOnly, or ReadWrite of an existing file. On failure the QFile is closed and errno is set.
bool OpenNative(QFile& file, const QString& path, QIODevice::OpenMode mode);

// The entries of one folder, sorted by name ignoring case. Folders (also through symbolic
// links) go to folders, everything else to files; "." and ".." are left out. Empty lists
// and errno set when the folder cannot be read. Device and Inode name the folder itself,
// so that a walk can tell a folder it has seen through another path.
struct TFolderEntries {
    QStringList Files;
    QStringList Folders;
    quint64 Device = 0;
    quint64 Inode = 0;
    bool Ok = false;
};
TFolderEntries ListFolder(const QString& folder);
