#pragma once
// Raw AAC stream properties: an ADIF header, or the ADTS frame headers.
// Units: BitRate() kbit/s (BitRateBps() the exact bit/s), SampleRate() Hz, DurationMs() ms.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

class TAacStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds); }
    bool IsValid() const override {
        return fHeaderTypeId != 0 && fChannels != 0 && fSampleRate != 0 && fBitRate != 0;
    }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // bounds: where the audio starts (after an ID3v2 tag) and the bytes of tags at the end,
    // as the probe found them. The frame walk stops at the first non-frame anyway.
    bool Locate(QIODevice& stream, const TTagBounds& bounds);

    qint64 BitRate() const; // rounded from BitRateBps()
    qint64 BitRateBps() const { return fBitRate; }
    int SampleRate() const { return fSampleRate; }
    int Channels() const { return fChannels; }
    qint64 DurationMs() const;
    qint64 Frames() const { return fFrames; } // ADTS frames counted (one for a constant rate)
    int ProfileId() const { return fProfileId; }
    QString HeaderType() const;
    QString MpegVersion() const;
    QString Profile() const;
    QString BitRateType() const;

private:
    qint64 fFileSize = 0;
    int fHeaderTypeId = 0;  // 0 unknown, 1 ADIF, 2 ADTS
    int fMpegVersionId = 0; // 0 unknown, 1 MPEG-2, 2 MPEG-4
    int fProfileId = 0;     // 0 unknown, 1 main, 2 LC, 3 SSR, 4 LTP
    int fChannels = 0;
    int fSampleRate = 0;
    qint64 fBitRate = 0;    // bit/s
    int fBitRateTypeId = 0; // 0 unknown, 1 CBR, 2 VBR
    qint64 fStart = 0;      // first byte of the stream (after an ID3v2 tag)
    qint64 fFrames = 0;

    void reset();
    bool readADIF(QIODevice& stream);
    bool readADTS(QIODevice& stream);
};
