#pragma once
// WavPack stream properties: version 4 (and later) blocks, or version 3 streams inside a
// RIFF WAVE file.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

class TWavPackStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds.TailSize); }
    bool IsValid() const override { return FValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // tagSize: bytes of tags at the end of the file (ID3v1 and APE), left out of the bit rate.
    bool Locate(QIODevice& stream, qint64 tagSize);
    void Reset();

    double GetRatio() const;
    QString GetChannelMode() const;

    qint64 FFileSize = 0;
    bool FValid = false;
    int FFormatTag = 0;
    int FVersion = 0;
    int FChannels = 0;
    int FSampleRate = 0;
    int FBits = 0;
    qint64 FBitrate = 0;  // kbit/s
    qint64 FDuration = 0; // ms
    QString FEncoder;
    qint64 FTagSize = 0;
    qint64 FSamples = 0;
    qint64 FBSamples = 0; // samples in the first block

private:
    bool readV4(QIODevice& stream, qint64 start);
    bool readV3(QIODevice& stream, qint64 start);
    qint64 samplesFromLastBlock(QIODevice& stream, qint64 start) const;
};
