#pragma once
// Helpers of the MP4 tests: the independent reader's view of a file, the decoded audio
// hash, the media data bytes, and writing a parser's edited tag into its file.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class TFormatParser;
class TMp4Tag;

namespace mp4test {

// mutagen's reading: {"tags": {key: [texts]}, "forms": {free-form key: [data types]},
// "covers": [[format, sha256, length]], "length", "rate", "ch"}; an empty object when mutagen
// failed (then "error" holds its message).
QJsonObject mutagenRead(const QString& path);
// The first value mutagen gives for a key ("" when missing).
QString mutagenValue(const QJsonObject& read, const QString& key);
// Every value mutagen gives for a key.
QStringList mutagenValues(const QJsonObject& read, const QString& key);
// MD5 of the decoded audio (ffmpeg); empty when it failed.
QByteArray decodedHash(const QString& path);
// SHA-256 of the bodies of all top-level mdat atoms, in order.
QByteArray mdatHash(const QString& path);
// ffprobe opens the file without an error message.
bool ffprobeOpens(const QString& path);
// A minimal atom: 32-bit size, type, body.
QByteArray atom(const char* type, const QByteArray& body);
// A data atom of a type with a UTF-8 payload.
QByteArray dataAtom(quint32 type, const QByteArray& payload);

// Streams the file with the parser's edited tag through a TFileRewrite of the file and puts it
// in place; false with the reason when the parser refuses or the rewrite fails.
bool writeOwnTag(const TFormatParser& parser, const QString& path, QString* why = nullptr);

// The values of a record key in a tag (case-insensitive), in order; and the first of them.
QStringList values(const TMp4Tag& tag, const QString& key);
QString value(const TMp4Tag& tag, const QString& key);

} // namespace mp4test
