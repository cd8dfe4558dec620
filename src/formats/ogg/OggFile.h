#pragma once
// Ogg Vorbis, Opus and Speex: the identification and comment headers, the audio
// properties, and the rewrite of the comment header. The rewrite repaginates the header
// pages and, when their number changes, renumbers the following pages of the stream and
// recomputes their checksums; audio pages are otherwise copied byte for byte.

#include "model/FormatParser.h"
#include "tags/vorbis/VorbisComments.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// CRC-32 of Ogg pages: polynomial 0x04C11DB7, initial 0, no reflection, no final XOR.
quint32 OggCrc(const char* data, qsizetype length, quint32 crc = 0);

class TOggFile final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds&) override { return Locate(file); }
    bool IsValid() const override { return GetValid(); }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool HasOwnTag() const override { return FValidMeta; }
    // The first COVERART picture and the first METADATA_BLOCK_PICTURE, in that order.
    QList<TEmbeddedArt> OwnPictures() const override;

    qint64 FFileSize = 0;
    quint8 FChannels = 0;
    quint32 FSampleRate = 0;
    quint16 FBitRateNominal = 0; // kbit/s, Vorbis only
    qint64 FSamples = 0;         // last granule position of the stream (Opus: minus pre-skip)
    qint64 FID3v2Size = 0;
    TVorbisComments FVorbis;
    QByteArray FVendor;
    bool FValidMeta = false;
    bool isSpeex = false;
    bool isOpus = false;
    bool isVorbis = false;

    // Reads the file from the device (positioned anywhere; the whole device is the file).
    bool Locate(QIODevice& stream);
    bool ReadFromFile(const QString& fileName);
    // Writes FVorbis into the file. False with a reason in *error when the file is not an
    // Ogg stream we can rewrite; the file is then unchanged.
    bool SaveToFile(const QString& fileName, QString* error = nullptr);
    // Keeps the vendor string, drops every comment.
    bool RemoveFromFile(const QString& fileName, QString* error = nullptr);

    qint64 FileSize() const { return FFileSize; }
    int Channels() const { return FChannels; }
    quint32 SampleRate() const { return FSampleRate; }
    int BitRateNominal() const { return FBitRateNominal; }
    TVorbisComments& Vorbis() { return FVorbis; }
    const TVorbisComments& Vorbis() const { return FVorbis; }
    QString Vendor() const { return QString::fromUtf8(FVendor); }

    qint64 GetDuration() const; // milliseconds
    qint32 GetBitRate() const;  // kbit/s
    bool GetValid() const;
    bool GetID3v2() const { return FID3v2Size > 0; }
    QString GetChannelMode() const;
    bool ValidMeta() const { return FValidMeta; }

    // Header packets above this total are not loaded (a never-ending packet in a huge file).
    static constexpr qint64 kMaxHeaderBytes = 128ll << 20;

private:
    void reset();
};
