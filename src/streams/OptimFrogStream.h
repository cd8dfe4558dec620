#pragma once
// OptimFROG stream properties from the 23-byte main header.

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
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds.TailSize); }
    bool IsValid() const override { return GetValid(); }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    bool Locate(QIODevice& stream, qint64 tagSize);
    void Reset();

    bool GetValid() const;
    qint64 GetSamples() const;  // per channel
    qint64 GetDuration() const; // ms
    qint64 GetBitRate() const;  // kbit/s
    int GetSampleRate() const { return int(qMin<quint32>(FHeader.SampleRate, 0x7FFFFFFF)); }
    int GetBits() const; // negative for floating point samples
    int GetChannels() const { return FHeader.ChannelMode + 1; }
    QString GetChannelMode() const;
    QString GetCompression() const;
    QString GetVersion() const;
    double GetRatio() const;

    qint64 FFileLength = 0;
    TOptimFrogHeader FHeader;
};
