#pragma once
// Files under new names: a rename that never replaces a file, and a checked copy to a name
// that does not exist yet.

#include <QString>
#include <functional>

// Renames a file without ever replacing one: 0, EEXIST when the new name is taken (nothing
// changed), or the errno of the failure (EXDEV: another file system). Where the file system
// cannot refuse a taken name in the rename itself, a hard link and an unlink do it; where it
// has no hard links either (FAT), the name is checked just before a plain rename.
int RenameNoReplace(const QString& from, const QString& to);

// How a copy under a new name ended.
enum class TNewCopy {
    Copied,  // the new name holds an exact copy
    Exists,  // the new name was taken (before or during the copy): left alone
    Stopped, // blockDone asked to stop
    Failed,  // *error says why
};

// Copies a file (the file a link points to) to a name that does not exist yet: a copy, or a
// move to another file system. The copy is built unnamed in the target's folder (where the
// file system has no unnamed files, under a journalled hidden name), flushed to disk, read
// back from the disk and compared with the source, given the source's permissions, times,
// extended attributes and (where allowed) owner, and only then named, never over an existing
// file. blockDone is called after each block with the work done so far and the whole (the
// copy and its read-back, in bytes); returning false stops the copy. Anything but Copied
// leaves nothing behind, and the source is never changed.
TNewCopy CopyToNewFile(const QString& source, const QString& target, QString* error,
                       const std::function<bool(qint64 done, qint64 total)>& blockDone = {});
