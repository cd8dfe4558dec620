#pragma once
// The ID3v2 tags at the start of a file, seen from outside a full ID3v2 read: the size of the
// first (which other formats skip) and of all that follow one another (a file may carry more
// than one; removing the tag removes them all).

#include <QString>

class QIODevice;

// Size of an ID3v2 tag (header, body and footer) at the start of the device; 0 when none
// or when it would exceed the device. The device position is restored.
qint64 ID3v2SizeAtStart(QIODevice& stream);
// Size of all ID3v2 tags that follow one another from the start of the device (each
// starting where the one before ends); 0 when none. The device position is restored.
qint64 ID3v2SizeOfAllAtStart(QIODevice& stream);
