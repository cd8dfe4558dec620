#pragma once
// TTA (True Audio) stream properties from the "TTA1" header.

#include <QtGlobal>

class QIODevice;

class TTtaStream {
public:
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
