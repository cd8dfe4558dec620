#pragma once
// What every format parser answers, and answers the same way: whether the file holds a stream
// of its format, and that stream's audio properties. The per-file probe picks the parser of a
// file's kind from the kind table and talks to it only through this interface; formats that
// also carry their own tag (Ogg, FLAC, MP4, ASF) say so and offer their pictures here, their
// items through their own class.

#include "model/MetaData.h"
#include "model/TagContainer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class QIODevice;
class TFileRewrite;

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

    // Formats with a tag of their own: that tag, to read and edit; null for the others.
    virtual TTagContainer* OwnTag() { return nullptr; }
    // Writes into `out` the new content of the original's bytes [start, end), where the reader
    // found the format's structure (head and tail tags of other kinds lie outside): the
    // structure with the edited own tag, every byte that is not tag data copied unchanged.
    // False with a reason when the structure cannot be rewritten safely (then nothing of it
    // may be used).
    virtual bool WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const;
    // When the edited own tag fits into its old room: the one region of the file to overwrite,
    // with bytes of the same length. Nothing otherwise.
    struct TInPlaceEdit {
        qint64 Offset = 0;
        QByteArray Bytes;
    };
    virtual std::optional<TInPlaceEdit> OwnTagInPlace() const { return std::nullopt; }
};

// The first line of every info text: size, duration and seconds, then the format's own words.
QString InfoHead(qint64 fileSize, qint64 lengthMs, const QString& tail = {});
