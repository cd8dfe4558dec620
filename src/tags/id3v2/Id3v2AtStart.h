#pragma once
// The ID3v2 tags at the start of a file, seen from outside a full ID3v2 read: the size of the
// first (which other formats skip) and of all that follow one another (a file may carry more
// than one; removing the tag removes them all), and, until the file writer takes over, the
// writing and removal of the tag through the safe rewrite.

#include <QString>

class QIODevice;
class TId3v2Tag;

// Size of an ID3v2 tag (header, body and footer) at the start of the device; 0 when none
// or when it would exceed the device. The device position is restored.
qint64 ID3v2SizeAtStart(QIODevice& stream);
// Size of all ID3v2 tags that follow one another from the start of the device (each
// starting where the one before ends); 0 when none. The device position is restored.
qint64 ID3v2SizeOfAllAtStart(QIODevice& stream);

// Transitional, until the file writer puts rendered tags into files: writes the tag into the
// file it was read from, in place of its old tag (over it when the new tag fits, else through
// a rewrite). False, with a reason, when the tag is damaged or the file could not be written;
// the file is unchanged then.
bool WriteID3v2AtStart(const QString& path, const TId3v2Tag& tag, QString* error = nullptr);
// Transitional: removes every ID3v2 tag at the start of a file, through the safe rewrite.
// False (and an error text) when the file could not be rewritten; true when there was
// nothing to remove.
bool RemoveID3v2AtStart(const QString& path, QString* error = nullptr);
