#pragma once
// WavPack stream properties: version 4 (and later) blocks, or version 3 streams inside a
// RIFF WAVE file.
// Units: BitRate() kbit/s, SampleRate() Hz, DurationMs() ms, Ratio() per cent.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

class TWavPackStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds); }
    bool IsValid() const override { return fValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // bounds: where the audio starts (after an ID3v2 tag) and the bytes of tags at the end of
    // the file (ID3v1 and APE), left out of the bit rate, as the probe found them.
    bool Locate(QIODevice& stream, const TTagBounds& bounds);

    qint64 BitRate() const { return fBitRate; }
    int SampleRate() const { return fSampleRate; }
    int Channels() const { return fChannels; }
    qint64 DurationMs() const { return fDuration; }
    int Bits() const { return fBits; }
    qint64 Samples() const { return fSamples; }
    qint64 FirstBlockSamples() const { return fFirstBlockSamples; }
    int Version() const { return fVersion; }
    int FormatTag() const { return fFormatTag; } // of the WAVE header, version 3 only
    QString Encoder() const { return fEncoder; }
    qint64 TagSize() const { return fTagSize; } // as given to Locate
    double Ratio() const;
    QString ChannelMode() const;

private:
    qint64 fFileSize = 0;
    bool fValid = false;
    int fFormatTag = 0;
    int fVersion = 0;
    int fChannels = 0;
    int fSampleRate = 0;
    int fBits = 0;
    qint64 fBitRate = 0;
    qint64 fDuration = 0;
    QString fEncoder;
    qint64 fTagSize = 0;
    qint64 fSamples = 0;
    qint64 fFirstBlockSamples = 0;

    void reset();
    bool readV4(QIODevice& stream, qint64 start);
    bool readV3(QIODevice& stream, qint64 start);
    qint64 samplesFromLastBlock(QIODevice& stream, qint64 start) const;
};
