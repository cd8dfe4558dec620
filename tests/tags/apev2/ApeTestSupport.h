#pragma once
// Helpers of the APE tag tests: tags built byte by byte, the tail of a file rebuilt around
// a rendered tag (what the file writer does), and mutagen's view of a file.

#include "tags/apev2/ApeTag.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace apetest {

struct Item {
    QByteArray key;
    QByteArray value;
    quint32 flags = 0;
};

// A tag image: optional header, the items, footer. countOverride >= 0 replaces the item
// count, sizeDelta is added to the size field.
QByteArray buildTag(const QList<Item>& items, quint32 version = 2000, bool header = true,
                    qint64 countOverride = -1, qint64 sizeDelta = 0);
// A Lyrics3v2 block holding one lyrics field.
QByteArray lyrics3Block(const QByteArray& lyrics);

// The tag at the end of the bytes; headEnd as the probe passes it.
TApeTag readBytes(const QByteArray& file, qint64 headEnd = 0);
TApeTag readPath(const QString& path, qint64 headEnd = 0);
// Bytes of an ID3v2 tag at the start; 0 when none.
qint64 id3v2Size(const QByteArray& file);

// The file with its tail rebuilt as [audio][tag][Lyrics3v2][ID3v1], the old APE tag left out
// and the other parts copied from the original.
QByteArray withTag(const QByteArray& file, const TApeTag::TTailLayout& layout, const QByteArray& tag);
// Renders the tag (which must not fail) and rebuilds the file at path around it; a tag
// without items is left out.
void writeTag(const QString& path, const TApeTag& tag);

// mutagen's view: {"ape": {key: {"values": [...]} | {"binary": sha256, "len": n}} or null,
// "id3v1": {frame: text} or null}.
QJsonObject mutagenView(const QString& path);
// The views of several files, in one run of mutagen.
QList<QJsonObject> mutagenViews(const QStringList& paths);
// The view without the APE keys and ID3v1 frames named (APE keys without regard to case);
// no APE tag reads as an empty one.
QJsonObject without(QJsonObject view, const QStringList& apeKeys, const QStringList& id3v1Frames = {});
// The values mutagen shows for an APE key (any case); empty when the key is missing.
QStringList mutagenValues(const QJsonObject& view, const QString& apeKey);

// The values of a record key in the tag's fields.
QStringList valuesOf(const TApeTag& tag, const QString& key);

} // namespace apetest
