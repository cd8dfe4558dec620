#include "streams/MpegStream.h"

#include "common/TestUtil.h"
#include "model/ByteReader.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// Bytes of ID3v1 and APE tags at the end of the file, as the per-file reader passes them.
qint64 tailTagBytes(QIODevice& f) {
    const qint64 size = f.size();
    qint64 shift = 0;
    if (size >= 128 && f.seek(size - 128) && f.read(3) == "TAG") shift = 128;
    if (size - shift < 32 || !f.seek(size - shift - 32)) return shift;
    const QByteArray footer = f.read(32);
    if (!footer.startsWith("APETAGEX")) return shift;
    TByteReader r(footer);
    r.skip(12);
    const qint64 tagSize = r.u32le();
    r.skip(4);
    const bool header = r.u32le() & 0x80000000u;
    const qint64 total = tagSize + (header ? 32 : 0);
    return total + shift <= size ? total + shift : shift;
}

struct Probe {
    TMpegStream info;
    bool ok = false;
};

Probe probeDevice(QIODevice& dev) {
    Probe p;
    const qint64 start = ID3v2SizeAtStart(dev);
    p.ok = p.info.Locate(dev, start, tailTagBytes(dev));
    return p;
}

Probe probe(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return probeDevice(f);
}

Probe probeBytes(const QByteArray& data, qint64 pos = 0, qint64 foot = 0) {
    QByteArray copy = data;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    Probe p;
    p.ok = p.info.Locate(b, pos, foot);
    return p;
}

struct Reference {
    double duration = 0; // seconds
    int sampleRate = 0;
    int channels = 0;
    qint64 bitRate = 0; // bit/s
    int mode = -1;      // mutagen: 0 stereo, 1 joint, 2 dual, 3 mono
};

Reference reference(const QString& path) {
    Reference ref;
    const ProcessResult r =
        run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    for (const QJsonValue& s : QJsonDocument::fromJson(r.out)["streams"].toArray()) {
        const QJsonObject o = s.toObject();
        if (o["codec_type"].toString() != "audio") continue;
        ref.duration = o["duration"].toString().toDouble();
        ref.sampleRate = o["sample_rate"].toString().toInt();
        ref.channels = o["channels"].toInt();
        ref.bitRate = o["bit_rate"].toString().toLongLong();
        break;
    }
    if (haveMutagen()) {
        const ProcessResult m =
            python("import sys; from mutagen.mp3 import MP3; print(MP3(sys.argv[1]).info.mode)", {path});
        if (m.exitCode == 0) ref.mode = m.out.trimmed().toInt();
    }
    return ref;
}

// Checks our reading against ffprobe and mutagen. ffprobe's stream duration is the number
// of frames times the frame length, encoder delay and padding included; that is what we
// measure too (the LAME header's trimming values are not applied), so the two agree.
void expectMatchesReference(const QString& path) {
    SCOPED_TRACE(path.toStdString());
    const Probe p = probe(path);
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.info.IsValid()) << p.info.ValidError().toStdString();
    // For a stream without a VBR header both tools estimate the length from the file size,
    // counting APE and ID3v1 tags at the end as audio; they measure a copy without them.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 tail = tailTagBytes(f);
    ScratchDir dir;
    QString refPath = path;
    if (tail > 0) {
        refPath = dir.path("notail.mp3");
        ASSERT_TRUE(writeFile(refPath, readFile(path).chopped(tail)));
    }
    const Reference ref = reference(refPath);
    ASSERT_GT(ref.duration, 0);
    EXPECT_NEAR(p.info.DurationMs() / 1000.0, ref.duration, ref.duration * 0.01);
    EXPECT_EQ(p.info.SampleRate(), ref.sampleRate);
    EXPECT_EQ(p.info.Channels(), ref.channels);
    EXPECT_EQ(p.info.BitRate(), std::lround(ref.bitRate / 1000.0));
    if (ref.mode >= 0) {
        EXPECT_EQ(p.info.ChannelModeId(), ref.mode);
    }
}

// Frame header bytes for a version/layer/bit-rate index/sample-rate index/mode.
QByteArray header(int version, int layer, int brIndex, int srIndex, int mode, bool padding = false,
                  bool crc = false) {
    QByteArray h(4, '\0');
    h[0] = char(0xFF);
    h[1] = char(0xE0 | (version << 3) | (layer << 1) | (crc ? 0 : 1));
    h[2] = char((brIndex << 4) | (srIndex << 2) | (padding ? 2 : 0));
    h[3] = char((mode << 6) | 0x04); // original bit
    return h;
}

QByteArray frame(const QByteArray& hdr) {
    const TMpegFrame f = TMpegStream::DecodeHeader(reinterpret_cast<const quint8*>(hdr.constData()));
    QByteArray fr = hdr + QByteArray(TMpegStream::FrameSize(f) - 4, char(0x55));
    return fr;
}

QByteArray frames(const QByteArray& hdr, int n) {
    QByteArray out;
    const QByteArray fr = frame(hdr);
    for (int i = 0; i < n; ++i) out += fr;
    return out;
}

} // namespace

TEST(Mpg, FixturesAgreeWithFfprobe) {
    NEED_ORACLE(haveFfprobe());
    for (const char* name : {"mp3_cbr.mp3", "mp3_vbr.mp3", "mp3_mpeg2.mp3", "mp3_mpeg25.mp3",
                             "mp3_mpeg2_vbr.mp3", "mp3_notag_noxing.mp3", "mp3_apev2.mp3", "mp3_id3v1.mp3",
                             "mp3_id3v22.mp3", "mp3_id3v23.mp3", "mp3_id3v24.mp3"})
        expectMatchesReference(fixturePath(name));
}

TEST(Mpg, FixtureDetails) {
    struct Case {
        const char* name;
        const char* version;
        int mode;
        bool vbr;
        const char* vbrId;
        const char* vendor;
    };
    const Case cases[] = {
        {"mp3_cbr.mp3", "MPEG 1 Layer III", TMpegStream::kJointStereo, false, "Info", "Lame 3.100"},
        {"mp3_vbr.mp3", "MPEG 1 Layer III", TMpegStream::kJointStereo, true, "Xing", "Lame 3.100"},
        {"mp3_mpeg2.mp3", "MPEG 2 Layer III", TMpegStream::kMono, false, "", "Lame 3.100"},
        {"mp3_mpeg25.mp3", "MPEG 2.5 Layer III", TMpegStream::kMono, false, "", "Lame 3.100"},
        {"mp3_mpeg2_vbr.mp3", "MPEG 2 Layer III", TMpegStream::kMono, true, "Xing", "Lame 3.100"},
        {"mp3_notag_noxing.mp3", "MPEG 1 Layer III", TMpegStream::kJointStereo, false, "", "Lame 3.100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Probe p = probe(fixturePath(c.name));
        ASSERT_TRUE(p.info.IsValid());
        EXPECT_EQ(p.info.VersionText(), c.version);
        EXPECT_EQ(p.info.ChannelModeId(), c.mode);
        EXPECT_EQ(p.info.IsVbr(), c.vbr);
        EXPECT_EQ(p.info.VbrHeader().ID, c.vbrId);
        EXPECT_EQ(p.info.Vendor(), c.vendor);
        EXPECT_EQ(p.info.FirstFrame().Position, 0);
    }
    // Tags before and after the audio are not part of it.
    const Probe tagged = probe(fixturePath("mp3_id3v23.mp3"));
    EXPECT_EQ(tagged.info.DataStart(), QFileInfo(fixturePath("mp3_id3v23.mp3")).size() - 17135);
    const Probe ape = probe(fixturePath("mp3_apev2.mp3"));
    EXPECT_EQ(ape.info.DataEnd(), 17135);
}

TEST(Mpg, CorpusFilesAgreeWithReferences) {
    NEED_ORACLE(haveFfprobe());
    for (const char* name : {"xing.mp3", "lame_cbr.mp3", "lame_vbr.mp3", "mpeg2.mp3", "bladeenc.mp3",
                             "ape.mp3", "ape-id3v1.mp3", "ape-id3v2.mp3"})
        expectMatchesReference(corpusPath(name));
}

TEST(Mpg, CorpusEncoderGuesses) {
    struct Case {
        const char* name;
        const char* vendor;
        bool vbr;
    };
    const Case cases[] = {
        {"lame_cbr.mp3", "Lame 3.99", false},
        {"lame_vbr.mp3", "Lame 3.99", true},
        {"mpeg2.mp3", "Lame 3.96", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Probe p = probe(corpusPath(c.name));
        EXPECT_EQ(p.info.Vendor(), c.vendor);
        EXPECT_EQ(p.info.IsVbr(), c.vbr);
    }
}

TEST(Mpg, EveryCorpusFileWithoutCrashOrHang) {
    for (const QString& path : corpusFiles()) {
        SCOPED_TRACE(path.toStdString());
        const Probe p = probe(path);
        EXPECT_TRUE(p.ok);
        if (p.info.IsValid()) {
            EXPECT_GT(p.info.DurationMs(), 0);
            EXPECT_GE(p.info.DataEnd(), p.info.DataStart());
            EXPECT_LE(p.info.DataEnd(), QFileInfo(path).size());
        } else {
            EXPECT_FALSE(p.info.ValidError().isEmpty());
        }
    }
}

TEST(Mpg, HeaderTables) {
    struct Case {
        int version, layer, br, sr, pad;
        int size, kbps, rate, spf;
    };
    // Frame sizes as the standard defines them; Layer I in 4-byte slots.
    const Case cases[] = {
        {3, 1, 9, 0, 0, 417, 128, 44100, 1152}, // MPEG 1 Layer III 128k
        {3, 1, 9, 0, 1, 418, 128, 44100, 1152},
        {3, 2, 14, 2, 1, 1729, 384, 32000, 1152}, // MPEG 1 Layer II 384k at 32 kHz
        {3, 3, 1, 0, 0, 32, 32, 44100, 384},      // MPEG 1 Layer I: 12*32000/44100 = 8 slots
        {3, 3, 1, 0, 1, 36, 32, 44100, 384},
        {2, 3, 14, 0, 0, 556, 256, 22050, 384},  // MPEG 2 Layer I: same slot formula
        {2, 1, 4, 0, 0, 104, 32, 22050, 576},    // MPEG 2 Layer III 32k
        {0, 1, 2, 0, 0, 104, 16, 11025, 576},    // MPEG 2.5 Layer III 16k
        {0, 2, 14, 2, 1, 2881, 160, 8000, 1152}, // MPEG 2.5 Layer II: the largest frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray h = header(c.version, c.layer, c.br, c.sr, 0, c.pad);
        const auto* b = reinterpret_cast<const quint8*>(h.constData());
        ASSERT_TRUE(TMpegStream::IsFrameHeader(b));
        const TMpegFrame f = TMpegStream::DecodeHeader(b);
        EXPECT_EQ(TMpegStream::FrameSize(f), c.size);
        EXPECT_EQ(TMpegStream::TableBitRate(f), c.kbps);
        EXPECT_EQ(TMpegStream::SampleRateOf(f), c.rate);
        EXPECT_EQ(TMpegStream::SamplesPerFrame(f), c.spf);
    }
    // Reserved and free-format values are not headers.
    for (const QByteArray& bad : {header(1, 1, 9, 0, 0), header(3, 0, 9, 0, 0), header(3, 1, 0, 0, 0),
                                  header(3, 1, 15, 0, 0), header(3, 1, 9, 3, 0)}) {
        EXPECT_FALSE(TMpegStream::IsFrameHeader(reinterpret_cast<const quint8*>(bad.constData())));
    }
}

TEST(Mpg, BuiltStreams) {
    const QByteArray h128 = header(3, 1, 9, 0, TMpegStream::kStereo);
    // Constant bit rate from the byte count: 1,280,000 bytes at 128 kbit/s.
    {
        QByteArray data = frames(h128, 1280000 / 417);
        data += QByteArray(1280000 - data.size(), '\0');
        const Probe p = probeBytes(data);
        ASSERT_TRUE(p.info.IsValid());
        EXPECT_EQ(p.info.DurationMs(), 80000);
        EXPECT_EQ(p.info.BitRate(), 128);
        EXPECT_FALSE(p.info.IsVbr());
        EXPECT_EQ(p.info.Frames(), 1280000 / 417);
    }
    // Xing header with 1,000 frames.
    {
        QByteArray first = frame(h128);
        TByteWriter x;
        x.bytes("Xing");
        x.u32be(0x0F);
        x.u32be(1000);
        x.u32be(1000 * 300);
        x.zeros(100);
        x.u32be(57);
        x.bytes("LAME3.98r");
        first.replace(36, x.size(), x.data());
        const Probe p = probeBytes(first + frames(h128, 20));
        ASSERT_TRUE(p.info.IsValid());
        EXPECT_TRUE(p.info.IsVbr());
        EXPECT_EQ(p.info.DurationMs(), 26122);
        EXPECT_EQ(p.info.VbrHeader().Scale, 57);
        EXPECT_EQ(p.info.BitRate(), 92); // 300 bytes per frame
        EXPECT_EQ(p.info.Vendor(), "Lame 3.98");
    }
    // Xing header without the optional fields: nothing is read from the wrong place.
    {
        QByteArray first = frame(h128);
        TByteWriter x;
        x.bytes("Xing");
        x.u32be(0x01);
        x.u32be(20);
        first.replace(36, x.size(), x.data());
        const QByteArray data = first + frames(h128, 20);
        const Probe p = probeBytes(data);
        ASSERT_TRUE(p.info.IsValid());
        EXPECT_EQ(p.info.VbrHeader().Bytes, 0u);
        EXPECT_EQ(p.info.Frames(), 20);
        EXPECT_EQ(p.info.DurationMs(), 522);
        EXPECT_EQ(p.info.EncoderId(), TMpegStream::kXing);
        // The stream length stands in for the missing byte count.
        EXPECT_EQ(p.info.BitRate(), std::lround(double(data.size()) / 20 * 8 * 44100 / 1152 / 1000));
    }
    // VBRI: always FhG, whatever the vendor text.
    {
        QByteArray first = frame(h128);
        TByteWriter v;
        v.bytes("VBRI");
        v.u16be(1);
        v.u16be(0);
        v.u16be(75);
        v.u32be(200 * 400);
        v.u32be(200);
        first.replace(36, v.size(), v.data());
        const Probe p = probeBytes(first + frames(h128, 20));
        EXPECT_EQ(p.info.VbrHeader().ID, "VBRI");
        EXPECT_EQ(p.info.Frames(), 200);
        EXPECT_EQ(p.info.EncoderId(), TMpegStream::kFhG);
        EXPECT_EQ(p.info.Vendor(), "FhG");
        EXPECT_EQ(p.info.DurationMs(), std::llround(200 * 1152 * 1000.0 / 44100));
    }
    // The LAME text in the last frames names the encoder of a stream without a header.
    {
        QByteArray data = frames(h128, 50);
        data.replace(data.size() - 300, 9, "LAME3.98r");
        const Probe p = probeBytes(data);
        EXPECT_EQ(p.info.VendorId(), "LAME3.98r");
        EXPECT_EQ(p.info.Vendor(), "Lame 3.98");
    }
    // Junk of any length, with stray sync patterns, is skipped; the first real frame is found
    // across block boundaries.
    for (int junk : {0, 1, 3457, 65535 - 4096, 65536 - 3, 200000}) {
        QByteArray data;
        for (int i = 0; i < junk; ++i) data.append(char(i % 7 == 0 ? 0xFF : (i % 7 == 1 ? 0xFB : 0x15)));
        data += frames(h128, 10);
        const Probe p = probeBytes(data);
        ASSERT_TRUE(p.info.IsValid()) << junk;
        EXPECT_EQ(p.info.FirstFrame().Position, junk);
    }
    QByteArray freeFormat;
    for (int i = 0; i < 10; ++i) freeFormat += header(3, 1, 0, 0, 0) + QByteArray(400, '\0');
    // One frame without a second one after it, a free-format stream, or nothing at all.
    for (const QByteArray& data :
         {frame(h128) + QByteArray(2000, '\0'), freeFormat, QByteArray(), QByteArray(10000, char(0xFF))}) {
        const Probe p = probeBytes(data);
        EXPECT_TRUE(p.ok);
        EXPECT_FALSE(p.info.IsValid());
        EXPECT_EQ(p.info.ValidError(), "frame not found");
        EXPECT_EQ(p.info.DurationMs(), 0);
        EXPECT_EQ(p.info.EncoderId(), 0);
    }
    // A header followed at the right distance by a header of another stream is not taken.
    {
        const QByteArray data = frame(h128) + frame(header(2, 1, 4, 0, 0)) + QByteArray(100, '\0');
        EXPECT_FALSE(probeBytes(data).info.FirstFrame().Found);
    }
    // Start and foot offsets bound the audio.
    {
        const QByteArray data = QByteArray(1000, 'x') + frames(h128, 30) + QByteArray(500, 'y');
        const Probe p = probeBytes(data, 1000, 500);
        EXPECT_EQ(p.info.DataStart(), 1000);
        EXPECT_EQ(p.info.DataEnd(), data.size() - 500);
        EXPECT_EQ(p.info.Frames(), 30);
        // Offsets outside the file are tolerated.
        EXPECT_TRUE(probeBytes(data, 1 << 30, -5).ok);
        EXPECT_TRUE(probeBytes(data, -7, 1 << 30).info.IsValid());
    }
}

TEST(Mpg, EncoderHeuristicWithoutHeader) {
    struct Case {
        QByteArray hdr;
        int encoder;
    };
    auto withBits = [](QByteArray h, bool copyright, bool original) {
        h[3] = char((quint8(h[3]) & ~0x0C) | (copyright ? 0x08 : 0) | (original ? 0x04 : 0));
        return h;
    };
    const Case cases[] = {
        {withBits(header(3, 1, 9, 0, 1, false, true), false, true), TMpegStream::kLame},
        {withBits(header(3, 1, 9, 0, 1, false, false), false, true), TMpegStream::kFhG},
        {withBits(header(3, 1, 9, 0, 0, false, false), false, false), TMpegStream::kBlade},
        {withBits(header(3, 1, 11, 0, 1, false, false), true, true), TMpegStream::kXing},
        {withBits(header(3, 2, 9, 0, 1, false, false), false, false), TMpegStream::kQDesign},
        {withBits(header(3, 1, 11, 0, 2, false, true), false, false), TMpegStream::kShine},
    };
    for (const Case& c : cases) {
        QByteArray data = frames(c.hdr, 10);
        const Probe p = probeBytes(data);
        ASSERT_TRUE(p.info.IsValid());
        EXPECT_EQ(p.info.EncoderId(), c.encoder) << TMpegStream::EncoderName(c.encoder).toStdString();
    }
}

TEST(Mpg, RegressionInputs) {
    const QDir dir(testDataPath("regress"));
    for (const QString& name : dir.entryList({"mpeg_*"}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        const Probe p = probe(dir.filePath(name));
        EXPECT_TRUE(p.ok);
    }
}
