#pragma once
// Monkey's Audio stream properties from the old header (before version 3.98) or the
// descriptor and header of later versions.
// Units: BitRate() kbit/s, SampleRate() Hz, DurationMs() ms, Ratio() and PeakLevelRatio() per cent.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

class TMonkeyStream final : public TFormatParser {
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
    qint64 TotalSamples() const { return fTotalSamples; }
    int Version() const { return fVersion; }                 // e.g. 3990
    QString VersionText() const { return fVersionText; }     // e.g. "3.99"
    int CompressionMode() const { return fCompressionMode; } // e.g. 2000
    QString CompressionModeText() const { return fCompressionModeText; }
    bool HasPeakLevel() const { return fHasPeakLevel; }
    bool HasSeekElements() const { return fHasSeekElements; }
    bool WavNotStored() const { return fWavNotStored; }
    quint32 PeakLevel() const { return fPeakLevel; }
    double PeakLevelRatio() const { return fPeakLevelRatio; } // of full scale
    // Of the uncompressed size; 0 when not valid.
    double Ratio() const;
    QString ChannelMode() const;

private:
    bool fValid = false;
    int fVersion = 0;
    QString fVersionText;
    int fChannels = 0;
    int fSampleRate = 0;
    int fBits = 0;
    quint32 fPeakLevel = 0;
    double fPeakLevelRatio = 0;
    qint64 fTotalSamples = 0;
    qint64 fBitRate = 0;
    qint64 fDuration = 0;
    int fCompressionMode = 0;
    QString fCompressionModeText;
    int fFormatFlags = 0;
    bool fHasPeakLevel = false;
    bool fHasSeekElements = false;
    bool fWavNotStored = false;
    qint64 fFileSize = 0;

    void reset();
};
