#pragma once
// Monkey's Audio stream properties from the old header (before version 3.98) or the
// descriptor and header of later versions.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

class TMonkeyStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds.TailSize); }
    bool IsValid() const override { return FValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // tagSize: bytes of tags at the end of the file (ID3v1 and APE), left out of the bit rate.
    bool Locate(QIODevice& stream, qint64 tagSize);
    void Reset();

    // Per cent of the uncompressed size; 0 when not valid.
    double GetRatio() const;
    QString GetChannelMode() const;

    bool FValid = false;
    int FVersion = 0;    // e.g. 3990
    QString FVersionStr; // e.g. "3.99"
    int FChannels = 0;
    int FSampleRate = 0;
    int FBits = 0;
    quint32 FPeakLevel = 0;
    double FPeakLevelRatio = 0; // per cent of full scale
    qint64 FTotalSamples = 0;
    qint64 FBitrate = 0;      // kbit/s
    qint64 FDuration = 0;     // ms
    int FCompressionMode = 0; // e.g. 2000
    QString FCompressionModeStr;
    int FFormatFlags = 0;
    bool FHasPeakLevel = false;
    bool FHasSeekElements = false;
    bool FWavNotStored = false;
    qint64 FFileSize = 0;
};
