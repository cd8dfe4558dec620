/*
 * Runs each audio stream parser under test through one switch and flattens what it reports into a
 * Summary, and gathers reference figures from the ffprobe and mutagen tools to compare against.
 * Run builds the tag bounds from the stream, lets the chosen parser Locate its stream, then reads
 * its getters. RunOnFile and RunOnBytes only wrap a file or a byte array as the device. The
 * reference readers return nothing when their tool is missing, fails or gives output that cannot
 * be read, and Id3v2Tag builds test input with the byte writer.
 */
#include "streams/StreamsSupport.h"

#include "common/TestUtil.h"
#include "model/ByteReader.h"
#include "streams/AacStream.h"
#include "streams/MonkeyStream.h"
#include "streams/MusepackStream.h"
#include "streams/OptimFrogStream.h"
#include "streams/TtaStream.h"
#include "streams/WavPackStream.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace formatstest {

const QList<Parser>& AllParsers() {
    // The list follows the enum's order, so a test iterating it covers each parser once.
    static const QList<Parser> all{Parser::Mpc, Parser::Ape, Parser::Wv,
                                   Parser::Aac, Parser::Ofr, Parser::Tta};
    return all;
}

const char* ParserName(Parser p) {
    switch (p) {
    case Parser::Mpc:
        return "mpc";
    case Parser::Ape:
        return "ape";
    case Parser::Wv:
        return "wv";
    case Parser::Aac:
        return "aac";
    case Parser::Ofr:
        return "ofr";
    case Parser::Tta:
        return "tta";
    }
    // Reached only for a value outside the enum, since every listed case returns.
    return "?";
}

TTagBounds BoundsOf(QIODevice& stream, qint64 tailSize) {
    return {ID3v2SizeAtStart(stream), tailSize};
}

Summary Run(Parser p, QIODevice& stream, qint64 tagSize) {
    Summary s;
    switch (p) {
    case Parser::Mpc: {
        TMusepackStream i;
        // Locate runs in its own statement before the getters so they read the state it left; the
        // aggregate then rebuilds the whole Summary in field order, carrying located over.
        s.located = i.Locate(stream, BoundsOf(stream, tagSize));
        s = {s.located, i.IsValid(), i.DurationMs(), i.SampleRate(), i.Channels(), i.BitRate()};
        break;
    }
    case Parser::Ape: {
        TMonkeyStream i;
        s.located = i.Locate(stream, BoundsOf(stream, tagSize));
        s = {s.located, i.IsValid(), i.DurationMs(), i.SampleRate(), i.Channels(), i.BitRate()};
        break;
    }
    case Parser::Wv: {
        TWavPackStream i;
        s.located = i.Locate(stream, BoundsOf(stream, tagSize));
        s = {s.located, i.IsValid(), i.DurationMs(), i.SampleRate(), i.Channels(), i.BitRate()};
        break;
    }
    case Parser::Aac: {
        TAacStream i;
        s.located = i.Locate(stream, BoundsOf(stream, tagSize));
        // This parser reports bits per second; adding 500 before the division rounds to the
        // nearest kbps, e.g. 127600 bps gives (127600 + 500) / 1000 = 128.
        s = {s.located,      i.IsValid(),  i.DurationMs(),
             i.SampleRate(), i.Channels(), (i.BitRateBps() + 500) / 1000};
        break;
    }
    case Parser::Ofr: {
        TOptimFrogStream i;
        s.located = i.Locate(stream, BoundsOf(stream, tagSize));
        s = {s.located, i.IsValid(), i.DurationMs(), i.SampleRate(), i.Channels(), i.BitRate()};
        break;
    }
    case Parser::Tta: {
        TTtaStream i;
        s.located = i.Locate(stream, BoundsOf(stream, tagSize));
        s = {s.located, i.IsValid(), i.DurationMs(), i.SampleRate(), i.Channels(), i.BitRate()};
        break;
    }
    }
    return s;
}

Summary RunOnFile(Parser p, const QString& path, qint64 tagSize) {
    QFile f(path);
    // A file that cannot be opened gives the default Summary, with both flags false and every
    // figure zero.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return Run(p, f, tagSize);
}

Summary RunOnBytes(Parser p, const QByteArray& data, qint64 tagSize) {
    // QBuffer needs a non-const byte array, so the parser reads a local copy and the caller's data
    // is not touched.
    QByteArray copy = data;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    return Run(p, b, tagSize);
}

std::optional<Reference> Ffprobe(const QString& path) {
    if (!testutil::haveFfprobe()) return std::nullopt;
    const auto r =
        testutil::run(QStringLiteral("ffprobe"),
                      {"-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=sample_rate,channels,duration:format=duration", "-of", "json", path});
    if (r.exitCode != 0) return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    const QJsonArray streams = root.value("streams").toArray();
    // Only the first audio stream is selected, so an empty array means ffprobe found no audio
    // stream in the file.
    if (streams.isEmpty()) return std::nullopt;
    const QJsonObject st = streams.first().toObject();
    Reference ref;
    // ffprobe's JSON gives sample_rate as a string but channels as a number, hence the two
    // different conversions.
    ref.sampleRate = st.value("sample_rate").toString().toInt();
    ref.channels = st.value("channels").toInt();
    // The container's duration is tried first and the stream's second; the first that parses to a
    // positive number wins, and seconds stays empty if neither does.
    for (const QString& d :
         {root.value("format").toObject().value("duration").toString(), st.value("duration").toString()}) {
        bool ok = false;
        const double v = d.toDouble(&ok);
        if (ok && v > 0) {
            ref.seconds = v;
            break;
        }
    }
    return ref;
}

std::optional<Reference> Mutagen(const QString& path, const QString& cls) {
    if (!testutil::haveMutagen()) return std::nullopt;
    const QString code =
        QStringLiteral("import sys, importlib, mutagen\n"
                       "cls = sys.argv[2]\n"
                       "if cls:\n"
                       "    mod, name = cls.rsplit('.', 1)\n"
                       "    f = getattr(importlib.import_module('mutagen.' + mod), name)(sys.argv[1])\n"
                       "else:\n"
                       "    f = mutagen.File(sys.argv[1])\n"
                       "i = f.info\n"
                       "ch = getattr(i, 'channels', 0)\n"
                       "print(i.length, i.sample_rate, int(ch) if type(ch) is int else 0)\n");
    const auto r = testutil::python(code, {path, cls});
    if (r.exitCode != 0) return std::nullopt;
    // simplified collapses the trailing newline and runs of blanks, so a good run splits into
    // exactly length, rate and channels; any other count is rejected.
    const QStringList parts = QString::fromUtf8(r.out).simplified().split(' ');
    if (parts.size() != 3) return std::nullopt;
    Reference ref;
    ref.seconds = parts[0].toDouble();
    ref.sampleRate = parts[1].toInt();
    ref.channels = parts[2].toInt();
    return ref;
}

QByteArray Id3v2Tag(int totalSize) {
    TByteWriter w;
    w.bytes("ID3");
    w.u8(3);
    w.u8(0);
    w.u8(0);
    // The synchsafe size excludes the 10-byte header; header and the frame below take 25 bytes, so
    // the padding fills the rest, e.g. totalSize 100 leaves 75 zero bytes.
    w.synchsafe32(quint32(totalSize - 10));
    w.bytes("TIT2");
    // The frame size 5 counts the encoding byte plus the four text bytes, not the 10-byte frame
    // header; the 16-bit zero after it is the frame flags.
    w.u32be(5);
    w.u16be(0);
    w.u8(0);
    w.bytes("Tone");
    w.zeros(totalSize - w.size()); // padding
    return w.data();
}

} // namespace formatstest
