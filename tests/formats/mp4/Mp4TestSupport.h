#pragma once
// Helpers of the MP4 tests: the independent reader's view of a file, the decoded audio
// hash, and the media data bytes.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace mp4test {

// mutagen's reading: {"tags": {key: [texts]}, "covers": [[format, sha256, length]], "length", "rate", "ch"};
// an empty object when mutagen failed (then "error" holds its message).
QJsonObject mutagenRead(const QString& path);
// The first value mutagen gives for a key ("" when missing).
QString mutagenValue(const QJsonObject& read, const QString& key);
// MD5 of the decoded audio (ffmpeg); empty when it failed.
QByteArray decodedHash(const QString& path);
// SHA-256 of the bodies of all top-level mdat atoms, in order.
QByteArray mdatHash(const QString& path);
// ffprobe opens the file without an error message.
bool ffprobeOpens(const QString& path);
// A minimal atom: 32-bit size, type, body.
QByteArray atom(const char* type, const QByteArray& body);

} // namespace mp4test
