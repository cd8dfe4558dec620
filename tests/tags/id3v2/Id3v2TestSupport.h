#pragma once
// Small builders of ID3v2 tags for the tests, and the mutagen view of a file.

#include "tags/id3v2/Id3v2Tag.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace id3test {

QByteArray be32(quint32 v);
QByteArray synchsafe(quint32 v);
// A version 2.3 frame (plain 32-bit size) or 2.4 frame (synchsafe size).
QByteArray frame23(const char* id, const QByteArray& data, quint16 flags = 0);
QByteArray frame24(const char* id, const QByteArray& data, quint16 flags = 0);
QByteArray frame22(const char* id, const QByteArray& data);
// Header + body + zero padding; size computed from body and padding.
QByteArray tag(int version, quint8 flags, const QByteArray& body, int padding = 0);
// Text frame data: encoding byte + bytes.
QByteArray latin1Text(const QByteArray& s);
QByteArray utf16Text(const QString& s); // encoding 1, FF FE, little-endian

// Reads a tag from bytes (through a QBuffer).
bool readBytes(TId3v2Tag& t, const QByteArray& bytes);
QString value(const TId3v2Tag& t, TId3v2FrameKind id);

// mutagen's reading of a file's ID3 tag as JSON: {"version": [2,3,0], "size": n,
// "frames": {"TIT2": ["text", ...], "COMM::eng": [...], "APIC:front": {"mime", "type",
// "desc", "sha256"}, ...}} or {"error": "..."}.
QJsonObject mutagenView(const QString& path);

} // namespace id3test
