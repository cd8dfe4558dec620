#pragma once
// The info text every format shows in the file's info box, built in one place from the words
// a format adds.

#include "model/FormatParser.h"

#include <QString>

// What a format adds to the two lines of its info text.
struct TInfoWords {
    QString HeadTail; // after size, duration and seconds on the first line
    QString Name;     // the second line's start: the codec, its version, its kind
    QString Channels; // "Joint Stereo", "Channels: 2", "Mode: 2"
    QString Tail;     // after the bit rate: " (VBR)", "  Ratio: 51.20%"
};

// "<size> <duration> (<seconds> sec.)<HeadTail>" '\r' "<Name>  <rate> Hz  <Channels>  <kbps> kbps<Tail>".
QString InfoText(qint64 fileSize, const TAudioProperties& properties, const TInfoWords& words);
// Words the formats share: "Channels: 2" and "  Ratio: 51.20%".
QString ChannelWords(int channels);
QString RatioWords(double percent);
