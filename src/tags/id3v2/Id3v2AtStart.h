#pragma once
// The ID3v2 tag at the start of a file, seen from outside a full ID3v2 read: its size (which
// other formats skip) and its removal.

#include <QString>

class QIODevice;

// Size of an ID3v2 tag (header, body and footer) at the start of the device; 0 when none
// or when it would exceed the device. The device position is restored.
qint64 ID3v2SizeAtStart(QIODevice& stream);
// Removes an ID3v2 tag at the start of a file, through the safe rewrite. False (and an error
// text) when the file could not be rewritten; true when there was nothing to remove.
bool RemoveID3v2AtStart(const QString& path, QString* error = nullptr);
