#pragma once
// Musepack stream properties, stream versions 4 to 8, read from the stream header.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

class TMusepackStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds&) override { return Locate(file); }
    bool IsValid() const override { return FValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // Reads the header after an optional ID3v2 tag; false (and everything reset) when
    // the stream is not Musepack or its header is unusable.
    bool Locate(QIODevice& stream);
    void Reset();

    // Valid, but with a bit rate no real encoder produces.
    bool GetCorrupted() const { return FValid && (FBitRate < 3 || FBitRate > 480); }
    // Channels: from the header for version 8, always two for the older versions.
    int GetChannels() const;

    bool FValid = false;
    quint8 FChannelModeID = 0;
    qint64 FFileSize = 0;
    qint64 FFrameCount = 0; // frames of 1152 samples up to 7.1; samples for version 8
    int FSampleRate = 0;
    quint16 FBitRate = 0;      // kbit/s
    quint8 FStreamVersion = 0; // 4, 5, 6, 7, 71 (for 7.1), 8
    quint8 FProfileID = 0;
    QString FEncoder;
    qint64 FDuration = 0; // ms
    QString FProfile;
    QString FChannelMode;

private:
    bool readOld(const QByteArray& header, qint64 start);
    bool readSV8(QIODevice& stream, qint64 start);
    void finish();
};
