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
// Every value of a record key, in order.
QStringList values(const TId3v2Tag& t, const QString& key);
// The first value of a record key; "<none>" when the tag does not hold the key.
QString value(const TId3v2Tag& t, const QString& key);

// The file with its head tag replaced by the rendered tag (padded into the old tag's room
// where it fits), the rest copied; false with the reason in a test failure when it does
// not render.
bool renderInto(const TId3v2Tag& t, const QString& source, const QString& target);

// mutagen's reading of a file's ID3 tag as JSON: {"version": [2,3,0], "size": n,
// "frames": {"TIT2": ["text", ...], "COMM::eng": [...], "APIC:front": {"mime", "type",
// "desc", "sha256"}, "CHAP:ch0": "<its repr, sub-frames included>", ...}} or
// {"error": "..."}. ID3v1 tags are left out. raw: the frames as stored, not converted to
// version 2.4.
QJsonObject mutagenView(const QString& path, bool raw = false);
QStringList mutagenTexts(const QJsonObject& view, const QString& key);

} // namespace id3test
