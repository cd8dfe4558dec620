#pragma once
// FLAC metadata: STREAMINFO for the audio properties, the VORBIS_COMMENT block and the
// PICTURE blocks. Writing puts the new metadata into the old metadata area when it fits
// (the rest becomes padding); otherwise the file is rewritten with 1024 bytes of fresh
// padding. An ID3v2 tag in front of "fLaC" is kept.

#include "model/FormatParser.h"
#include "model/MetaData.h"
#include "tags/vorbis/VorbisComments.h"

#include <QList>
#include <QString>

class QIODevice;

class TFlacFile final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds.TailSize); }
    bool IsValid() const override { return GetValid(); }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool HasOwnTag() const override { return FValidMeta; }
    QList<TEmbeddedArt> OwnPictures() const override { return GetValid() ? Pictures : QList<TEmbeddedArt>(); }

    quint8 FChannels = 0;
    quint32 FSampleRate = 0;
    quint8 FBitsPerSample = 0;
    qint64 FFileLength = 0;
    quint64 FSamples = 0;
    TVorbisComments FVorbisTag;
    qint32 FBitRate = 0; // kbit/s
    bool FValidMeta = false;
    bool FHasID3v2 = false;
    QList<TEmbeddedArt> Pictures;
    qint32 PictureCount = 0;
    // When set, SaveToFile replaces the file's PICTURE blocks with Pictures.
    bool PictureUpdated = false;

    // Reads from the device's start; TagSz is not needed (a leading ID3v2 tag is measured).
    // False when the file is not FLAC or its metadata is damaged; the fields read before
    // the damage stay.
    bool Locate(QIODevice& Source, qint64 TagSz = 0);
    bool ReadFromFile(const QString& FileName);
    bool SaveToFile(const QString& FileName, QString* error = nullptr);
    // Drops the comments (the vendor stays) and every picture.
    bool RemoveFromFile(const QString& FileName, QString* error = nullptr);

    int Channels() const { return FChannels; }
    quint32 SampleRate() const { return FSampleRate; }
    int BitsPerSample() const { return FBitsPerSample; }
    qint32 Bitrate() const { return FBitRate; }
    qint64 FileLength() const { return FFileLength; }
    quint64 Samples() const { return FSamples; }
    TVorbisComments& Vorbis() { return FVorbisTag; }
    const TVorbisComments& Vorbis() const { return FVorbisTag; }
    bool ValidMeta() const { return FValidMeta; }

    bool GetValid() const;
    qint64 GetDuration() const; // milliseconds
    double GetRatio() const;    // per cent of the uncompressed size

    // Padding added when the metadata has to be rewritten.
    static constexpr int kNewPadding = 1024;

private:
    void reset();
};
