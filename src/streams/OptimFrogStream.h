#pragma once
// OptimFROG stream properties from the 23-byte main header.
// Units: BitRate() kbit/s, SampleRate() Hz, DurationMs() ms, Ratio() per cent.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

struct TOptimFrogHeader {
    char ID[4] = {0, 0, 0, 0}; // "OFR "
    quint32 Size = 0;
    quint32 Length = 0;
    quint16 HiLength = 0;
    quint8 SampleType = 0;
    quint8 ChannelMode = 0; // 0 mono, 1 stereo
    quint32 SampleRate = 0;
    quint16 EncoderID = 0;
    quint8 CompressionID = 0;
};

class TOptimFrogStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds); }
    bool IsValid() const override;
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // bounds: where the audio starts (after an ID3v2 tag), as the probe found it.
    bool Locate(QIODevice& stream, const TTagBounds& bounds);

    qint64 BitRate() const;
    int SampleRate() const { return int(qMin<quint32>(fHeader.SampleRate, 0x7FFFFFFF)); }
    int Channels() const { return fHeader.ChannelMode + 1; }
    qint64 DurationMs() const;
    qint64 Samples() const; // per channel
    int Bits() const;       // negative for floating point samples
    QString ChannelMode() const;
    QString Compression() const;
    QString VersionText() const; // e.g. "4.520"
    double Ratio() const;
    qint64 FileLength() const { return fFileLength; }
    const TOptimFrogHeader& Header() const { return fHeader; }

private:
    qint64 fFileLength = 0;
    TOptimFrogHeader fHeader;

    void reset();
};
