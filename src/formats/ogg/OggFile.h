#pragma once
// Ogg Vorbis, Opus and Speex: the identification and comment headers, the audio properties,
// and the rewrite of the comment header.
//
// The tag is the comment list of the first stream of a codec we know (in a multiplexed file,
// e.g. Theora video with Vorbis sound, the Vorbis stream; in a chained file, the first
// stream). The rewrite repaginates that stream's header packets and, when their number of
// pages changes, renumbers the stream's following pages up to its end and recomputes their
// checksums; every other page (audio pages when the count stays, other streams' pages, later
// chained streams) is copied byte for byte.
//
// The tag is damaged, shown as far as it could be read and never written, when a header page
// of the stream has a wrong checksum, a header packet does not end, pages are missing among
// the headers, or the comment packet's list does not fit the packet.

#include "model/FormatParser.h"
#include "tags/vorbis/VorbisComments.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// CRC-32 of Ogg pages: polynomial 0x04C11DB7, initial 0, no reflection, no final XOR.
quint32 OggCrc(const char* data, qsizetype length, quint32 crc = 0);

class TOggFile final : public TFormatParser {
public:
    enum class TCodec { None, Vorbis, Opus, Speex };

    bool Read(QIODevice& file, const TTagBounds& bounds) override;
    bool IsValid() const override;
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool HasOwnTag() const override { return !fComments.IsEmpty(); }
    // Every picture of the comments, in their order.
    QList<TEmbeddedArt> OwnPictures() const override { return fComments.Pictures(); }
    // The comment list; new pictures take the form SetPictureForm() of the list chose.
    TTagContainer* OwnTag() override { return fCodec == TCodec::None ? nullptr : &fComments; }
    bool WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const override;

    // Reads a file by name (for tools and tests); the same as Read on the opened file.
    bool ReadFromFile(const QString& fileName);

    TVorbisComments& Vorbis() { return fComments; }
    const TVorbisComments& Vorbis() const { return fComments; }

    TCodec Codec() const { return fCodec; }
    qint64 FileSize() const { return fFileSize; }
    int Channels() const { return fChannels; }
    quint32 SampleRate() const { return fSampleRate; }
    int BitRateNominal() const { return fBitRateNominal; } // kbit/s, Vorbis only
    qint64 Samples() const { return fSamples; }            // last granule position (Opus: minus pre-skip)
    // Where the first page starts (after a leading ID3v2 tag).
    qint64 OggStart() const { return fOggStart; }
    bool HasId3v2() const { return fOggStart > 0; }
    QString Vendor() const { return fComments.Vendor(); }
    // Why the tag cannot be written; empty when it can.
    const QString& Damage() const { return fDamage; }

    qint64 DurationMs() const; // milliseconds
    qint32 BitRate() const;    // kbit/s
    QString GetChannelMode() const;

    // Header packets above this total are not loaded (a never-ending packet in a huge file).
    static constexpr qint64 kMaxHeaderBytes = 128ll << 20;

private:
    void reset();
    // The new comment packet: the codec's prefix, the list, and what followed it.
    QByteArray commentPacket() const;

    TCodec fCodec = TCodec::None;
    qint64 fFileSize = 0;
    qint64 fOggStart = 0;
    quint8 fChannels = 0;
    quint32 fSampleRate = 0;
    quint16 fBitRateNominal = 0;
    qint64 fSamples = 0;
    TVorbisComments fComments;
    QByteArray fCommentPacket; // as read, to see that the file is still the one read
    QByteArray fCommentTail;   // what followed the list in the packet
    quint32 fSerial = 0;
    qint64 fHeaderEnd = 0; // after the last page holding header data
    QString fDamage;       // also set when the headers cannot be rewritten safely
};
