// The per-file reader: which parser runs, where the audio of a tagged file lies, tiny and
// missing files, and the audio properties of every fixture against ffprobe.

#include "common/TestUtil.h"
#include "formats/asf/AsfFile.h"
#include "formats/flac/FlacFile.h"
#include "formats/mp4/Mp4File.h"
#include "formats/ogg/OggFile.h"
#include "probe/FileKinds.h"
#include "probe/FileProbe.h"
#include "streams/MonkeyStream.h"
#include "streams/MpegStream.h"
#include "streams/OptimFrogStream.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Gives the name of the kind the probe settled on, or an empty string when it found none, so that
// tests can compare kinds as plain text.
QString kindOf(const TFileProbe& mi) {
    return mi.Kind() ? QString::fromLatin1(mi.Kind()->Name) : QString();
}

// Builds a file whose head is all of mp3_id3v23.mp3 and whose tail is the trailing tag bytes of
// mp3_apev2.mp3. Tag sizes are taken as each fixture's size minus that of mp3_cbr.mp3, so both
// tagged fixtures are expected to carry the same audio as that plain one.
TEST(FileProbe, TailAndHeadTagsBoundTheMpegSearch) {
    // ID3v2 (mp3_id3v23) in front, then APEv2 + ID3v1 (from mp3_apev2) at the end.
    const QByteArray head = testutil::readFile(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray tail = testutil::readFile(testutil::fixturePath("mp3_apev2.mp3"));
    const QByteArray plain = testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"));
    // This is the length of the ID3v2 tag in front. For example, if head is 4,096 bytes longer
    // than plain, v2 is 4096 and the audio must start at offset 4096.
    const qint64 v2 = head.size() - plain.size();
    const qint64 tails = tail.size() - plain.size();
    testutil::ScratchDir dir;
    // right(tails) keeps only the APEv2 and ID3v1 bytes that follow the audio, so the audio
    // appears once, between both sets of tags.
    testutil::writeFile(dir.path("both.MP3"), head + tail.right(tails));
    TFileProbe mi;
    mi.LoadFromFile(dir.path("both.MP3"));
    EXPECT_EQ(kindOf(mi), "mp3") << "upper-case extension";
    ASSERT_TRUE(mi.Id3v2().IsValid());
    // AudioStart must end the head tag and TailSize must cover both tail tags, which bounds the
    // MPEG frame search at both ends.
    EXPECT_EQ(mi.Bounds().AudioStart, v2);
    EXPECT_EQ(mi.Bounds().TailSize, tails);
    EXPECT_TRUE(mi.Id3v1().IsValid());
    EXPECT_TRUE(mi.Ape().IsValid());
    const TMpegStream* mpeg = mi.As<TMpegStream>();
    ASSERT_TRUE(mpeg && mpeg->IsValid());
    // The first frame found must lie at or after the end of the ID3v2 tag, never inside it.
    EXPECT_GE(mpeg->FirstFrame().Position, v2);
    EXPECT_EQ(mi.FileSize(), head.size() + tails);
    EXPECT_GT(mi.Date(), 0);
}

// The extension picks the kind: a copy of the Monkey's Audio fixture renamed .tak is still read by
// TMonkeyStream.
TEST(FileProbe, KindSelectsTheParser) {
    testutil::ScratchDir dir;
    const QString tak = dir.copy(testutil::fixturePath("monkey.ape"), "monkey.tak");
    TFileProbe mi;
    mi.LoadFromFile(tak);
    EXPECT_EQ(kindOf(mi), "ape");
    ASSERT_NE(mi.As<TMonkeyStream>(), nullptr);
    EXPECT_TRUE(mi.Parser()->IsValid());
    // Content that plainly belongs to another kind chooses: a FLAC stream named .mp3 is read as FLAC.
    const QString fake = dir.copy(testutil::fixturePath("flac.flac"), "flac.mp3");
    TFileProbe m2;
    m2.LoadFromFile(fake);
    EXPECT_EQ(kindOf(m2), "flac");
    // KindFromContent tells that the stream's own signature, not the .mp3 name, decided the kind.
    EXPECT_TRUE(m2.KindFromContent());
    ASSERT_NE(m2.As<TFlacFile>(), nullptr);
    EXPECT_TRUE(m2.Parser()->IsValid());
    // Unknown kinds get their tags read but no parser.
    const QString other = dir.copy(testutil::fixturePath("mp3_id3v1.mp3"), "tone.xyz");
    TFileProbe m3;
    m3.LoadFromFile(other);
    EXPECT_EQ(kindOf(m3), "");
    EXPECT_TRUE(m3.Id3v1().IsValid());
    EXPECT_EQ(m3.Parser(), nullptr);
}

// A missing path reports size -1 and no tags. Eight bytes starting with TAG are too few for an
// ID3v1 tag.
TEST(FileProbe, MissingTinyAndNinebyteFiles) {
    testutil::ScratchDir dir;
    TFileProbe mi;
    mi.LoadFromFile(dir.path("none.mp3"));
    EXPECT_EQ(mi.FileSize(), -1);
    EXPECT_FALSE(mi.Id3v1().IsValid());

    // The last 128 bytes of the fixture are its ID3v1 tag. After one zero byte they make a
    // 129-byte file with a 128-byte tail.
    QByteArray v1 = testutil::readFile(testutil::fixturePath("mp3_id3v1.mp3")).right(128);
    testutil::writeFile(dir.path("eight.mp3"), QByteArray("TAG12345"));
    mi.LoadFromFile(dir.path("eight.mp3"));
    EXPECT_EQ(mi.FileSize(), 8);
    EXPECT_FALSE(mi.Id3v1().IsValid());
    testutil::writeFile(dir.path("tagged.mp3"), QByteArray(1, '\0') + v1);
    mi.LoadFromFile(dir.path("tagged.mp3"));
    EXPECT_EQ(mi.FileSize(), 129);
    EXPECT_TRUE(mi.Id3v1().IsValid());
    EXPECT_EQ(mi.Bounds().TailSize, 128);

    // A folder is not a file.
    TFileProbe folder;
    // The scratch folder itself is passed. A directory reports -1, the same as a missing file.
    folder.LoadFromFile(dir.path());
    EXPECT_EQ(folder.FileSize(), -1);
}

// Duration (ms), sample rate and channels as the parser of the kind reports them.
struct Props {
    qint64 ms = 0;
    int rate = 0;
    int channels = 0;
};

// Returns all zeros when Properties() is empty, so a kind without properties shows 0 ms, 0 Hz and
// 0 channels and fails the ffprobe comparison.
Props propsOf(const TFileProbe& mi) {
    const std::optional<TAudioProperties> p = mi.Properties();
    if (!p) return {};
    return {p->LengthMs, p->SampleRate, p->Channels};
}

// Prints mutagen's info.length, in seconds, for the file. It returns -1 when the Python script
// exits with an error, which the caller turns into -1000 ms.
double mutagenLength(const QString& path) {
    const auto r =
        testutil::python("import sys, mutagen; print(mutagen.File(sys.argv[1]).info.length)", {path});
    return r.exitCode == 0 ? r.out.trimmed().toDouble() : -1;
}

// Probes each fixture whose extension has a kind and compares it with ffprobe's first audio
// stream. The OptimFROG fixture is skipped here and checked on its own below.
TEST(FileProbe, EveryFixtureAgreesWithFfprobe) {
    NEED_ORACLE(testutil::haveFfprobe());
    const QStringList names = QDir(testutil::fixturePath({})).entryList(QDir::Files);
    int checked = 0;
    for (const QString& name : names) {
        const QString path = testutil::fixturePath(name);
        // An empty kind means the extension is not in the kind table, so such files are not
        // compared.
        if (FileKind(path).isEmpty() || name == "optimfrog.ofr") continue;
        SCOPED_TRACE(name.toStdString());
        TFileProbe mi;
        mi.LoadFromFile(path);
        const Props p = propsOf(mi);
        // ffprobe prints sample_rate and duration as JSON strings and channels as a number, hence
        // the toString() conversions below.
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
            // A duration within 1% of ffprobe's passes. For example, 1000 ms from ffprobe accepts
            // 990 to 1010 ms.
            ++checked;
            continue;
        }
        // Otherwise the length must be within 1% of mutagen's. A failed mutagen run gives -1000
        // ms, and the check then fails.
        const double mg = mutagenLength(path) * 1000.0;
        EXPECT_NEAR(ms, mg, mg * 0.01) << "ffprobe " << ffms << " ms";
        // Falling back to mutagen is only accepted when ffprobe gave no duration or the kind is
        // mp4. Any other disagreement fails.
        EXPECT_TRUE(ffms <= 0 || FileKind(path) == "mp4")
            << "ours " << ms << " ms, ffprobe " << ffms << " ms";
        ++checked;
    }
    // Requires at least 25 fixtures to have been compared, so the test cannot pass after checking
    // few or none.
    EXPECT_GE(checked, 25);
}

// The OptimFROG fixture is left out of the ffprobe loop, so its header values are checked directly
// on the stream parser.
TEST(FileProbe, OptimFrogHeader) {
    TFileProbe mi;
    mi.LoadFromFile(testutil::fixturePath("optimfrog.ofr"));
    const TOptimFrogStream* ofr = mi.As<TOptimFrogStream>();
    ASSERT_TRUE(ofr && ofr->IsValid());
    EXPECT_EQ(ofr->DurationMs(), 1000);
    EXPECT_EQ(ofr->SampleRate(), 44100);
    EXPECT_EQ(ofr->Channels(), 2);
    EXPECT_EQ(ofr->Bits(), 16);
    EXPECT_EQ(ofr->VersionText(), "4.520");
}

// What the readers found, in one text, so that two ways of reading can be compared.
QString summaryOf(const TFileProbe& mi) {
    QStringList s;
    // Sizes and bounds come first, then the kind and any read error, so a difference in where the
    // tags were found shows early in the text.
    s << QString::number(mi.FileSize()) << QString::number(mi.Bounds().AudioStart)
      << QString::number(mi.Bounds().TailSize) << kindOf(mi) << mi.ReadError();
    if (const std::optional<TAudioProperties> p = mi.Properties())
        s << QString::number(p->LengthMs) << QString::number(p->SampleRate) << QString::number(p->Channels)
          << QString::number(p->BitrateKbps) << p->Mode << p->Codec << p->Profile << p->Info;
    // ID3v1 is compared as the hex of its rendered bytes, or "-" when there is none.
    s << (mi.Id3v1().IsValid() ? QString::fromLatin1(mi.Id3v1().Render().toHex()) : QStringLiteral("-"));
    s << QString::number(mi.Id3v2().IsValid()) << QString::number(mi.Id3v2().Size());
    for (const TTagField& f : mi.Id3v2().Fields()) s << f.id + '=' + f.value;
    s << QString::number(mi.Ape().IsValid()) << QString::number(mi.Ape().TotalSize());
    for (const TTagField& f : mi.Ape().Fields()) s << f.id + '=' + f.value;
    // Pictures from ID3v2, APE and the parser's own tag are compared by the SHA-256 of their data,
    // not by their bytes.
    QList<TEmbeddedArt> pictures = mi.Id3v2().Pictures() + mi.Ape().Pictures();
    if (mi.Parser()) pictures += mi.Parser()->OwnPictures();
    for (const TEmbeddedArt& a : pictures) s << QString::fromLatin1(testutil::sha256(a.PData).toHex());
    // Vorbis comments come from whichever of the Ogg or FLAC parsers matched; for other kinds
    // there are none.
    const TVorbisComments* v = mi.As<TOggFile>()    ? &mi.As<TOggFile>()->Vorbis()
                               : mi.As<TFlacFile>() ? &mi.As<TFlacFile>()->Vorbis()
                                                    : nullptr;
    if (v)
        for (int i = 0; i < v->Count(); ++i) s << v->FieldID(i) + '=' + v->FieldValue(i);
    if (const TMp4File* mp4 = mi.As<TMp4File>())
        for (const TTagField& f : mp4->Tag().Fields()) s << f.id + '=' + f.value;
    if (const TAsfFile* asf = mi.As<TAsfFile>())
        for (const TTagField& f : asf->Tag().Fields()) s << f.id + '=' + f.value;
    // All parts are joined with '|', so a difference in any field makes the two summaries differ.
    return s.join('|');
}

TEST(FileProbe, ReadingByNameMatchesReadingAnOpenFile) {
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
    // Puts 200,000 zero bytes before the tagged file, so the tail tags lie far from the file's
    // start.
    testutil::writeFile(dir.path("tail.mp3"), QByteArray(200000, '\0') + tagged);
    // ID3v2.3 size field grown by 100,000 bytes of padding (synchsafe).
    QByteArray padded = v23.left(10);
    // The ID3v2 size in bytes 6 to 9 is synchsafe, with 7 bits per byte. For example, bytes 0, 0,
    // 2, 1 give (2 << 7) | 1 = 257.
    const quint32 body =
        (quint32(v23[6]) << 21) | (quint32(v23[7]) << 14) | (quint32(v23[8]) << 7) | quint32(v23[9]);
    const quint32 grown = body + 100000;
    // Writes the grown size back 7 bits per byte, high byte first. For example, 257 + 100000 =
    // 100257 becomes 0, 6, 15, 33.
    for (int i = 0; i < 4; ++i) padded[6 + i] = char((grown >> (7 * (3 - i))) & 0x7F);
    // Lays out the header, the original tag body, 100,000 zero bytes of padding, and then
    // everything that followed the tag.
    padded += v23.mid(10, body) + QByteArray(100000, '\0') + v23.mid(10 + body);
    testutil::writeFile(dir.path("padded.mp3"), padded);
    files << dir.path("tail.mp3") << dir.path("padded.mp3");
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        TFileProbe byName;
        byName.LoadFromFile(f);
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Files of 8 bytes or fewer are read only by name. The stream read and the comparison are
        // skipped for them.
        if (file.size() <= 8) continue;
        TFileProbe open;
        // The stream reader is given the kind from the file name, as reading by name would find
        // it.
        open.LoadFromStream(file, FileKind(f));
        EXPECT_EQ(summaryOf(byName), summaryOf(open));
        EXPECT_EQ(byName.Date(), open.Date());
    }
}

// Opening a FIFO for reading blocks until a writer appears. LoadFromFile must return without one,
// with size 0 and no parser. Where mkfifo fails, the test is skipped.
TEST(FileProbe, AFifoDoesNotHang) {
    testutil::ScratchDir dir;
    const QByteArray fifo = QFile::encodeName(dir.path("pipe.mp3"));
    if (mkfifo(fifo.constData(), 0600) != 0) GTEST_SKIP() << "no FIFO here";
    TFileProbe mi;
    mi.LoadFromFile(dir.path("pipe.mp3"));
    EXPECT_EQ(mi.FileSize(), 0);
    EXPECT_EQ(mi.Parser(), nullptr);
}

// For every corpus file, the size and audio start must be non-negative, and the audio plus tail
// must fit inside the file.
TEST(FileProbe, EveryCorpusFileLoads) {
    for (const QString& f : testutil::corpusFiles()) {
        SCOPED_TRACE(f.toStdString());
        TFileProbe mi;
        mi.LoadFromFile(f);
        EXPECT_GE(mi.FileSize(), 0);
        EXPECT_GE(mi.Bounds().AudioStart, 0);
        EXPECT_LE(mi.Bounds().AudioStart + mi.Bounds().TailSize, mi.FileSize());
    }
}

} // namespace
