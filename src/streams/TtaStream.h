#pragma once
// TTA (True Audio) stream properties from the "TTA1" header.

#include "model/FormatParser.h"

#include <QtGlobal>

class QIODevice;

class TTtaStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds.TailSize); }
    bool IsValid() const override { return FValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    bool Locate(QIODevice& stream, qint64 tagSize);
    void Reset();

    double GetRatio() const;

    qint64 FFileSize = 0;
    bool FValid = false;
    int FAudioFormat = 0;
    int FChannels = 0;
    int FBits = 0;
    int FSampleRate = 0;
    qint64 FSamples = 0;
    quint32 FCRC32 = 0;
    qint64 FBitrate = 0;  // kbit/s
    qint64 FDuration = 0; // ms
};
