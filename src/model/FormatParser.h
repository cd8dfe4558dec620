#pragma once
// What every format parser answers, and answers the same way: whether the file holds a stream
// of its format, and that stream's audio properties. The per-file probe picks the parser of a
// file's kind from the kind table and talks to it only through this interface; formats that
// also carry their own tag (Ogg, FLAC, MP4, ASF) say so and offer their pictures here, their
// items through their own class.

#include "model/MetaData.h"

#include <QList>
#include <QString>
#include <optional>

class QIODevice;

// The audio properties of a stream, as the record and the file list show them.
struct TAudioProperties {
    qint64 LengthMs = 0;
    qint32 BitrateKbps = 0;
    qint32 SampleRate = 0;
    qint32 Channels = 0;
    QString Vbr;     // the mark shown before a varying bit rate ("v " for MPEG, "v" for AAC)
    QString Mode;    // channel mode or "2 channels"
    QString Codec;   // e.g. "MPEG 1 Layer III", "FLAC"
    QString Profile; // encoder, profile or brand
    QString Info;    // two lines (separated by '\r') for the file's info box
};

// Where the tags a file may carry at its start and end lie, found before the parser runs.
struct TTagBounds {
    qint64 AudioStart = 0; // bytes of a leading ID3v2 tag
    qint64 TailSize = 0;   // bytes of APE and ID3v1 tags at the end
};

class TFormatParser {
public:
    virtual ~TFormatParser() = default;

    // Reads the stream from an open, seekable device; true when a valid stream was found.
    virtual bool Read(QIODevice& file, const TTagBounds& bounds) = 0;
    virtual bool IsValid() const = 0;
    // The stream's properties, or nothing when there is no stream to describe. fileSize goes
    // into the info text.
    virtual std::optional<TAudioProperties> Properties(qint64 fileSize) const = 0;

    // Formats with a tag of their own: whether the file has one, and its pictures.
    virtual bool HasOwnTag() const { return false; }
    virtual QList<TEmbeddedArt> OwnPictures() const { return {}; }
};

// The first line of every info text: size, duration and seconds, then the format's own words.
QString InfoHead(qint64 fileSize, qint64 lengthMs, const QString& tail = {});
