// The per-file reader: which parser runs, where the audio of a tagged file lies, tiny and
// missing files, and the audio properties of every fixture against ffprobe.

#include "common/TestUtil.h"
#include "model/FileKinds.h"
#include "probe/FileProbe.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(MetaInfo, TailAndHeadTagsBoundTheMpegSearch) {
    // ID3v2 (mp3_id3v23) in front, then APEv2 + ID3v1 (from mp3_apev2) at the end.
    const QByteArray head = testutil::readFile(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray tail = testutil::readFile(testutil::fixturePath("mp3_apev2.mp3"));
    const QByteArray plain = testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"));
    const qint64 v2 = head.size() - plain.size();
    const qint64 tails = tail.size() - plain.size();
    testutil::ScratchDir dir;
    testutil::writeFile(dir.path("both.MP3"), head + tail.right(tails));
    TFileProbe mi;
    mi.LoadFromFile(dir.path("both.MP3"));
    EXPECT_EQ(mi.fKind, "mp3") << "upper-case extension";
    ASSERT_TRUE(mi.fID3v2.FValid);
    EXPECT_EQ(mi.fAudioStart, v2);
    EXPECT_EQ(mi.fTailSize, tails);
    EXPECT_TRUE(mi.fID3.Ok());
    EXPECT_TRUE(mi.fAPE.FValid);
    ASSERT_TRUE(mi.fMpg.GetValid());
    EXPECT_GE(mi.fMpg.FFrame.Position, v2);
    EXPECT_EQ(mi.fFileSize, head.size() + tails);
    EXPECT_GT(mi.fDate, 0);
}

TEST(MetaInfo, KindSelectsTheParser) {
    testutil::ScratchDir dir;
    const QString tak = dir.copy(testutil::fixturePath("monkey.ape"), "monkey.tak");
    TFileProbe mi;
    mi.LoadFromFile(tak);
    EXPECT_EQ(mi.fKind, "ape");
    EXPECT_TRUE(mi.fMon.FValid);
    // Content does not choose: a FLAC stream named .mp3 gets the MPEG parser only.
    const QString fake = dir.copy(testutil::fixturePath("flac.flac"), "flac.mp3");
    TFileProbe m2;
    m2.LoadFromFile(fake);
    EXPECT_FALSE(m2.fFlac.GetValid());
    // Unknown kinds get their tags read but no parser.
    const QString other = dir.copy(testutil::fixturePath("mp3_id3v1.mp3"), "tone.xyz");
    TFileProbe m3;
    m3.LoadFromFile(other);
    EXPECT_EQ(m3.fKind, "");
    EXPECT_TRUE(m3.fID3.Ok());
    EXPECT_FALSE(m3.fMpg.GetValid());
}

TEST(MetaInfo, MissingTinyAndNinebyteFiles) {
    testutil::ScratchDir dir;
    TFileProbe mi;
    mi.LoadFromFile(dir.path("none.mp3"));
    EXPECT_EQ(mi.fFileSize, -1);
    EXPECT_FALSE(mi.fID3.Ok());

    QByteArray v1 = testutil::readFile(testutil::fixturePath("mp3_id3v1.mp3")).right(128);
    testutil::writeFile(dir.path("eight.mp3"), QByteArray("TAG12345"));
    mi.LoadFromFile(dir.path("eight.mp3"));
    EXPECT_EQ(mi.fFileSize, 8);
    EXPECT_FALSE(mi.fID3.Ok());
    testutil::writeFile(dir.path("tagged.mp3"), QByteArray(1, '\0') + v1);
    mi.LoadFromFile(dir.path("tagged.mp3"));
    EXPECT_EQ(mi.fFileSize, 129);
    EXPECT_TRUE(mi.fID3.Ok());
    EXPECT_EQ(mi.fTailSize, 128);

    // A folder is not a file.
    TFileProbe folder;
    folder.LoadFromFile(dir.path());
    EXPECT_EQ(folder.fFileSize, -1);
}

// Duration (ms), sample rate and channels as the parser of the kind reports them.
struct Props {
    qint64 ms = 0;
    int rate = 0;
    int channels = 0;
};

Props propsOf(const TFileProbe& mi) {
    const QString& k = mi.fKind;
    if (k == "mp3") return {mi.fMpg.GetDuration(), mi.fMpg.GetSampleRate(), mi.fMpg.GetChannels()};
    if (k == "ogg") return {mi.fOgg.GetDuration(), int(mi.fOgg.SampleRate()), mi.fOgg.Channels()};
    if (k == "flac") return {mi.fFlac.GetDuration(), int(mi.fFlac.SampleRate()), mi.fFlac.Channels()};
    if (k == "mp4") return {mi.fMp4.Duration(), mi.fMp4.SampleRate(), mi.fMp4.Channels()};
    if (k == "wma") return {mi.fWma.Duration(), mi.fWma.SampleRate(), mi.fWma.Channels()};
    if (k == "aac") return {mi.fAac.GetDuration(), mi.fAac.FSampleRate, mi.fAac.FChannels};
    if (k == "tta") return {mi.fTta.FDuration, mi.fTta.FSampleRate, mi.fTta.FChannels};
    if (k == "wv") return {mi.fWv.FDuration, mi.fWv.FSampleRate, mi.fWv.FChannels};
    if (k == "mpp") return {mi.fMpp.FDuration, mi.fMpp.FSampleRate, mi.fMpp.GetChannels()};
    if (k == "ape") return {mi.fMon.FDuration, mi.fMon.FSampleRate, mi.fMon.FChannels};
    if (k == "ofr") return {mi.fOfr.GetDuration(), mi.fOfr.GetSampleRate(), mi.fOfr.GetChannels()};
    return {};
}

double mutagenLength(const QString& path) {
    const auto r =
        testutil::python("import sys, mutagen; print(mutagen.File(sys.argv[1]).info.length)", {path});
    return r.exitCode == 0 ? r.out.trimmed().toDouble() : -1;
}

TEST(MetaInfo, EveryFixtureAgreesWithFfprobe) {
    if (!testutil::haveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    const QStringList names = QDir(testutil::fixturePath({})).entryList(QDir::Files);
    int checked = 0;
    for (const QString& name : names) {
        const QString path = testutil::fixturePath(name);
        if (FileKind(path).isEmpty() || name == "optimfrog.ofr") continue;
        SCOPED_TRACE(name.toStdString());
        TFileProbe mi;
        mi.LoadFromFile(path);
        const Props p = propsOf(mi);
        const auto r =
            testutil::run("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=sample_rate,channels,duration", "-of", "json", path});
        ASSERT_EQ(r.exitCode, 0);
        const QJsonObject s =
            QJsonDocument::fromJson(r.out).object().value("streams").toArray().first().toObject();
        EXPECT_EQ(p.rate, s.value("sample_rate").toString().toInt());
        EXPECT_EQ(p.channels, s.value("channels").toInt());
        const double ffms = s.value("duration").toString().toDouble() * 1000.0;
        const double ms = double(p.ms);
        // Where ffprobe knows no duration (Musepack SV8) or applies an edit list that trims
        // the encoder delay (MP4 AAC), the container's own length is checked against mutagen.
        if (ffms > 0 && std::abs(ms - ffms) <= ffms * 0.01) {
            ++checked;
            continue;
        }
        const double mg = mutagenLength(path) * 1000.0;
        EXPECT_NEAR(ms, mg, mg * 0.01) << "ffprobe " << ffms << " ms";
        EXPECT_TRUE(ffms <= 0 || FileKind(path) == "mp4")
            << "ours " << ms << " ms, ffprobe " << ffms << " ms";
        ++checked;
    }
    EXPECT_GE(checked, 25);
}

TEST(MetaInfo, OptimFrogHeader) {
    TFileProbe mi;
    mi.LoadFromFile(testutil::fixturePath("optimfrog.ofr"));
    ASSERT_TRUE(mi.fOfr.GetValid());
    EXPECT_EQ(mi.fOfr.GetDuration(), 1000);
    EXPECT_EQ(mi.fOfr.GetSampleRate(), 44100);
    EXPECT_EQ(mi.fOfr.GetChannels(), 2);
    EXPECT_EQ(mi.fOfr.GetBits(), 16);
    EXPECT_EQ(mi.fOfr.GetVersion(), "4.520");
}

// What the readers found, in one text, so that two ways of reading can be compared.
QString summaryOf(const TFileProbe& mi) {
    QStringList s;
    const Props p = propsOf(mi);
    s << QString::number(mi.fFileSize) << QString::number(mi.fAudioStart) << QString::number(mi.fTailSize)
      << mi.fKind << mi.fReadError << QString::number(p.ms) << QString::number(p.rate)
      << QString::number(p.channels) << QString::number(mi.fMpg.GetBitRate())
      << QString::number(mi.fMpg.FFrame.Position) << mi.fMpg.GetVendor();
    s << (mi.fID3.Ok() ? mi.fID3.Title() + mi.fID3.Artist() + mi.fID3.Comment() : QStringLiteral("-"));
    s << QString::number(mi.fID3v2.FValid) << QString::number(mi.fID3v2.FSize);
    for (const TId3v2TextItem& t : mi.fID3v2.TextFrames) s << t.tag + '=' + t.desc + '=' + t.value;
    s << QString::number(mi.fAPE.FValid) << QString::number(mi.fAPE.FTotalSize);
    for (int i = 0; i < mi.fAPE.FCommentCount; ++i) s << mi.fAPE.FieldID(i) + '=' + mi.fAPE.FieldValue(i);
    for (const auto* pics :
         {&mi.fID3v2.Pictures, &mi.fAPE.Pictures, &mi.fFlac.Pictures, &mi.fMp4.Pictures, &mi.fWma.Pictures})
        for (const TEmbeddedArt& a : *pics) s << QString::fromLatin1(testutil::sha256(a.PData).toHex());
    const TVorbisComments& v = mi.fOgg.FValidMeta ? mi.fOgg.Vorbis() : mi.fFlac.Vorbis();
    for (int i = 0; i < v.Count(); ++i) s << v.FieldID(i) + '=' + v.FieldValue(i);
    for (int i = 0; i < mi.fMp4.GetTagExCount(); ++i) s << mi.fMp4.FieldID(i) + '=' + mi.fMp4.FieldValue(i);
    for (const TAsfAttribute& a : mi.fWma.TagList()) s << a.Name + '=' + a.Value;
    return s.join('|');
}

TEST(MetaInfo, ReadingByNameMatchesReadingAnOpenFile) {
    // Reading by name serves small reads from cached pieces of the file; the result must
    // be what the readers find through a plain QFile. Besides the fixtures and corpus,
    // copies grown past the cached pieces: a large ID3v2 padding in front, a long
    // stretch of zero bytes before the tail tags.
    testutil::ScratchDir dir;
    QStringList files = testutil::corpusFiles();
    for (const QString& name : QDir(testutil::fixturePath({})).entryList(QDir::Files))
        files << testutil::fixturePath(name);
    const QByteArray tagged = testutil::readFile(testutil::fixturePath("mp3_apev2.mp3"));
    const QByteArray v23 = testutil::readFile(testutil::fixturePath("mp3_id3v23.mp3"));
    testutil::writeFile(dir.path("tail.mp3"), QByteArray(200000, '\0') + tagged);
    // ID3v2.3 size field grown by 100,000 bytes of padding (synchsafe).
    QByteArray padded = v23.left(10);
    const quint32 body =
        (quint32(v23[6]) << 21) | (quint32(v23[7]) << 14) | (quint32(v23[8]) << 7) | quint32(v23[9]);
    const quint32 grown = body + 100000;
    for (int i = 0; i < 4; ++i) padded[6 + i] = char((grown >> (7 * (3 - i))) & 0x7F);
    padded += v23.mid(10, body) + QByteArray(100000, '\0') + v23.mid(10 + body);
    testutil::writeFile(dir.path("padded.mp3"), padded);
    files << dir.path("tail.mp3") << dir.path("padded.mp3");
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        TFileProbe byName;
        byName.LoadFromFile(f);
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (file.size() <= 8) continue;
        TFileProbe open;
        open.LoadFromStream(file, FileKind(f));
        EXPECT_EQ(summaryOf(byName), summaryOf(open));
        EXPECT_EQ(byName.fDate, open.fDate);
    }
}

TEST(MetaInfo, AFifoDoesNotHang) {
    testutil::ScratchDir dir;
    const QByteArray fifo = QFile::encodeName(dir.path("pipe.mp3"));
    if (mkfifo(fifo.constData(), 0600) != 0) GTEST_SKIP() << "no FIFO here";
    TFileProbe mi;
    mi.LoadFromFile(dir.path("pipe.mp3"));
    EXPECT_EQ(mi.fFileSize, 0);
    EXPECT_FALSE(mi.fMpg.GetValid());
}

TEST(MetaInfo, EveryCorpusFileLoads) {
    for (const QString& f : testutil::corpusFiles()) {
        SCOPED_TRACE(f.toStdString());
        TFileProbe mi;
        mi.LoadFromFile(f);
        EXPECT_GE(mi.fFileSize, 0);
        EXPECT_GE(mi.fAudioStart, 0);
        EXPECT_LE(mi.fAudioStart + mi.fTailSize, mi.fFileSize);
    }
}

} // namespace
