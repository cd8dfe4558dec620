#pragma once
// Raw AAC stream properties: an ADIF header, or the ADTS frame headers.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

class TAacStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds.TailSize); }
    bool IsValid() const override { return GetValid(); }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // tagSize is accepted for a uniform interface; the frame walk stops at the first
    // non-frame anyway.
    bool Locate(QIODevice& stream, qint64 tagSize);
    void Reset();

    bool GetValid() const {
        return FHeaderTypeID != 0 && FChannels != 0 && FSampleRate != 0 && FBitRate != 0;
    }
    qint64 GetDuration() const; // ms
    QString GetHeaderType() const;
    QString GetMPEGVersion() const;
    QString GetProfile() const;
    QString GetBitRateType() const;

    qint64 FFileSize = 0;
    int FHeaderTypeID = 0;  // 0 unknown, 1 ADIF, 2 ADTS
    int FMPEGVersionID = 0; // 0 unknown, 1 MPEG-2, 2 MPEG-4
    int FProfileID = 0;     // 0 unknown, 1 main, 2 LC, 3 SSR, 4 LTP
    int FChannels = 0;
    int FSampleRate = 0;
    qint64 FBitRate = 0;    // bit/s
    int FBitRateTypeID = 0; // 0 unknown, 1 CBR, 2 VBR
    qint64 FStart = 0;      // first byte of the stream (after an ID3v2 tag)
    qint64 FFrames = 0;     // ADTS frames counted

private:
    bool readADIF(QIODevice& stream);
    bool readADTS(QIODevice& stream);
};
