#pragma once
// TTA (True Audio) stream properties from the "TTA1" header.
// Units: BitRate() kbit/s, SampleRate() Hz, DurationMs() ms, Ratio() per cent.

#include "model/FormatParser.h"

#include <QtGlobal>

class QIODevice;

class TTtaStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds); }
    bool IsValid() const override { return fValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // bounds: where the audio starts (after an ID3v2 tag), as the probe found it.
    bool Locate(QIODevice& stream, const TTagBounds& bounds);

    qint64 BitRate() const { return fBitRate; }
    int SampleRate() const { return fSampleRate; }
    int Channels() const { return fChannels; }
    qint64 DurationMs() const { return fDuration; }
    int Bits() const { return fBits; }
    qint64 Samples() const { return fSamples; }
    int AudioFormat() const { return fAudioFormat; }
    quint32 Crc32() const { return fCrc32; }
    double Ratio() const;

private:
    qint64 fFileSize = 0;
    bool fValid = false;
    int fAudioFormat = 0;
    int fChannels = 0;
    int fBits = 0;
    int fSampleRate = 0;
    qint64 fSamples = 0;
    quint32 fCrc32 = 0;
    qint64 fBitRate = 0;
    qint64 fDuration = 0;

    void reset();
};
