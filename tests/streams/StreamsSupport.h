#pragma once
// Helpers of the stream parser tests: run any of the parsers on a device or file and
// reduce its result to the figures every format shares, and ask the reference readers.

#include "model/FormatParser.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class QIODevice;

namespace formatstest {

enum class Parser { Mpc, Ape, Wv, Aac, Ofr, Tta };
const QList<Parser>& AllParsers();
const char* ParserName(Parser p);

struct Summary {
    bool located = false; // what Locate returned
    bool valid = false;
    qint64 durationMs = 0;
    int sampleRate = 0;
    int channels = 0;
    qint64 bitrateKbps = 0;
};

// The bounds the probe hands a parser: the audio starts after the leading ID3v2 tag, and
// tailSize bytes of tags end the file.
TTagBounds BoundsOf(QIODevice& stream, qint64 tailSize = 0);

Summary Run(Parser p, QIODevice& stream, qint64 tagSize = 0);
Summary RunOnFile(Parser p, const QString& path, qint64 tagSize = 0);
Summary RunOnBytes(Parser p, const QByteArray& data, qint64 tagSize = 0);

struct Reference {
    std::optional<double> seconds;
    int sampleRate = 0;
    int channels = 0;
};
// ffprobe's stream facts (duration from the container, else the stream; none when it
// gives none or zero).
std::optional<Reference> Ffprobe(const QString& path);
// mutagen's info; `cls` names a mutagen class ("monkeysaudio.MonkeysAudio") or is empty
// for mutagen.File. Channels are 0 when mutagen does not report them.
std::optional<Reference> Mutagen(const QString& path, const QString& cls = {});

// A minimal ID3v2.3 tag of the given total size (header included), for placing in front
// of a stream.
QByteArray Id3v2Tag(int totalSize);

} // namespace formatstest
