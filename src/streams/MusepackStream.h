#pragma once
// Musepack stream properties, stream versions 4 to 8, read from the stream header.
// Units: BitRate() kbit/s, SampleRate() Hz, DurationMs() ms.

#include "model/FormatParser.h"

#include <QString>
#include <QtGlobal>

class QIODevice;

class TMusepackStream final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override { return Locate(file, bounds); }
    bool IsValid() const override { return fValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // Reads the header where the audio starts (bounds.AudioStart: after an ID3v2 tag, as the
    // probe found it); false (and everything reset) when the stream is not Musepack or its
    // header is unusable.
    bool Locate(QIODevice& stream, const TTagBounds& bounds);

    // Valid, but with a bit rate no real encoder produces.
    bool IsCorrupted() const { return fValid && (fBitRate < 3 || fBitRate > 480); }
    qint64 BitRate() const { return fBitRate; }
    int SampleRate() const { return fSampleRate; }
    // From the header for version 8, always two for the older versions; 0 when not valid.
    int Channels() const;
    qint64 DurationMs() const { return fDuration; }
    int StreamVersion() const { return fStreamVersion; } // 4, 5, 6, 7, 71 (for 7.1), 8
    // Frames of 1152 samples up to 7.1; samples for version 8.
    qint64 FrameCount() const { return fFrameCount; }
    int ProfileId() const { return fProfileId; }
    QString Profile() const { return fProfile; }
    QString Encoder() const { return fEncoder; }
    QString ChannelMode() const { return fChannelMode; }

private:
    bool fValid = false;
    quint8 fChannelModeId = 0;
    qint64 fFileSize = 0;
    qint64 fFrameCount = 0;
    int fSampleRate = 0;
    quint16 fBitRate = 0;
    quint8 fStreamVersion = 0;
    quint8 fProfileId = 0;
    QString fEncoder;
    qint64 fDuration = 0;
    QString fProfile;
    QString fChannelMode;

    void reset();
    bool readOld(const QByteArray& header, qint64 start);
    bool readSV8(QIODevice& stream, qint64 start);
    void finish();
};
