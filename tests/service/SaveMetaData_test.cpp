// Saving and removing tags: the mapping of tracks and genres, file times, read-only and
// hard-linked files, injected I/O failures, the undo hook and tag removal per mode.

#include "ServiceSupport.h"
#include "common/TestUtil.h"
#include "formats/ogg/OggFile.h"
#include "model/FileRewrite.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"
#include "tags/apev2/ApeTag.h"
#include "tags/id3v1/Id3v1Tag.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace servicetest;

namespace {

TMetaData readAs(const QString& file, int mode, bool pictures = false) {
    ScopedReadMode rm(mode);
    return ReadMetaData(file, pictures);
}

// Returns the first field with that id, or an empty string, so a missing field and an empty one
// look alike.
QString fieldOf(const TTagContainer& tag, const QString& key) {
    for (const TTagField& f : tag.Fields())
        if (f.id == key) return f.value;
    return {};
}

// Clears the rewrite hook when the test ends, also when an ASSERT returns early, so no later test
// inherits it.
struct HookReset {
    ~HookReset() { TFileRewrite::setFaultHook({}); }
};

// Under wmAll one save writes ID3v1, ID3v2 and APEv2. ID3v1 takes track 3 and genre rock as number
// 17. ID3v2 keeps track and total as two fields, APEv2 joins them into one Track item 3/12, and an
// Ogg file stores the total as TRACKTOTAL.
TEST(SaveMetaData, TrackTotalsGoIntoEveryContainer) {
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    TMetaData r;
    r.SetField("TRACK", "3");
    r.SetField("TOTALTRACKS", "12");
    r.SetField("GENRE", "rock");
    QString error;
    // notag false and nopix true, so text is written and the pictures are left as they are.
    ASSERT_TRUE(SaveMetaData(mp3, 0, r, false, true, &error, wmAll)) << error.toStdString();
    EXPECT_EQ(r.GetField("TRACK"), "3") << "the record is not changed";
    EXPECT_EQ(r.GetField("TOTALTRACKS"), "12");

    TId3v1Tag v1;
    ASSERT_TRUE(v1.Parse(testutil::readFile(mp3).right(128)));
    EXPECT_EQ(fieldOf(v1, "TRACK"), "3");
    EXPECT_EQ(v1.GenreID(), 17);
    TId3v2Tag v2;
    ASSERT_TRUE(v2.ReadFromFile(mp3));
    QStringList trck;
    for (const TTagField& f : v2.Fields())
        if (f.id == "TRACK" || f.id == "TOTALTRACKS") trck << f.value;
    EXPECT_EQ(trck, (QStringList{"3", "12"}));
    TApeTag ape;
    QFile apeFile(mp3);
    ASSERT_TRUE(apeFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(ape.Read(apeFile));
    QStringList items;
    // Each item becomes key=value, so the total must show up as Track=3/12.
    for (const TApeTag::TItem& item : ape.Items()) items << QString::fromUtf8(item.Key + '=' + item.Value);
    EXPECT_TRUE(items.contains("Track=3/12")) << items.join(' ').toStdString();
    EXPECT_FALSE(items.join(' ').contains("TOTALTRACKS", Qt::CaseInsensitive))
        << "the total is in the Track item";

    const QString ogg = dir.copy(testutil::fixturePath("vorbis.ogg"));
    // Read first, since the save writes the whole record; the track the file already holds comes
    // back as TRACKNUMBER 3.
    TMetaData o = readAs(ogg, rmID3v2);
    o.SetField("TOTALTRACKS", "12");
    ASSERT_TRUE(SaveMetaData(ogg, 0, o, false, true, &error)) << error.toStdString();
    TOggFile info;
    ASSERT_TRUE(info.ReadFromFile(ogg));
    EXPECT_EQ(info.Vorbis().GetField("TRACKNUMBER"), "3");
    EXPECT_EQ(info.Vorbis().GetField("TRACKTOTAL"), "12") << "the name the key table writes";
}

// A track that is not a number gives 0, and 7/9 gives 7. Genre names match without regard to case,
// ROCK giving 17 and pop 13, and a name not in the list gives 255.
TEST(SaveMetaData, Id3v1TrackAndGenreConversions) {
    struct Row {
        const char* track;
        const char* genre;
        quint32 v1Track;
        int v1Genre;
    };
    for (const Row& row :
         {Row{"A1", "ROCK", 0, 17}, Row{"7/9", "No Such Genre", 7, 255}, Row{"", "pop", 0, 13}}) {
        SCOPED_TRACE(row.track);
        testutil::ScratchDir dir;
        const QString mp3 = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
        TMetaData r;
        r.SetField("TRACK", row.track);
        r.SetField("GENRE", row.genre);
        ASSERT_TRUE(SaveMetaData(mp3, 0, r, false, true, nullptr, wmID3v1));
        TId3v1Tag v1;
        ASSERT_TRUE(v1.Parse(testutil::readFile(mp3).right(128)));
        EXPECT_EQ(fieldOf(v1, "TRACK").toUInt(), row.v1Track);
        EXPECT_EQ(v1.GenreID(), row.v1Genre);
    }
}

// With choice 1 and no tag yet, Cyrillic text that 8 bits cannot hold is still written so that it
// reads back whole.
TEST(SaveMetaData, UnicodeChoiceKeepsTextThatThe8BitCodePageLacks) {
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    TServiceOptions o = ServiceOptions();
    o.ID3v2Unicode = 1; // as the file had it: no tag, so 8-bit unless the text needs more
    ScopedOptions scoped(o);
    TMetaData r;
    r.SetField("TITLE", QStringLiteral("Тестовый тон"));
    ASSERT_TRUE(SaveMetaData(mp3, 0, r, false, true, nullptr, wmID3v2));
    EXPECT_EQ(readAs(mp3, rmID3v2).GetField("TITLE"), QStringLiteral("Тестовый тон"));

    // A tag in UTF-16 stays UTF-16 under choice 1; choice 0 writes 8-bit text where it fits.
    const QString v23 = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    TMetaData latin = readAs(v23, rmID3v2);
    latin.SetField("TITLE", "Plain");
    ASSERT_TRUE(SaveMetaData(v23, 0, latin, false, true, nullptr, wmID3v2));
    EXPECT_TRUE(readAs(v23, rmID3v2).UnicodeTags);
    o.ID3v2Unicode = 0;
    SetServiceOptions(o);
    // A second copy under its own name, since the first copy has already been saved under choice
    // 1.
    const QString fresh = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"), "fresh.mp3");
    TMetaData plain = readAs(fresh, rmID3v2);
    plain.SetField("TITLE", "Plain");
    plain.SetField("COMMENT", "c");
    ASSERT_TRUE(SaveMetaData(fresh, 0, plain, false, true, nullptr, wmID3v2));
    const QByteArray bytes = testutil::readFile(fresh);
    // An ID3v2.3 frame header is 10 bytes, four of id, four of size and two of flags. The byte
    // after it is therefore the text encoding, and 0 means ISO-8859-1.
    const qsizetype title = bytes.indexOf("TIT2");
    ASSERT_GT(title, 0);
    EXPECT_EQ(bytes[title + 10], '\0') << "TIT2 in 8 bits";
}

TEST(SaveMetaData, KeepDateKeepsTheModificationTime) {
    testutil::ScratchDir dir;
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        const QString mp3 = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
        const QByteArray path = QFile::encodeName(mp3);
        // utimensat takes the access time first and the modification time second. Here both are
        // 1000000000 seconds, and the modification time has 500 ns added.
        timespec old[2] = {{1000000000, 0}, {1000000000, 500}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), old, 0), 0);
        TServiceOptions o = ServiceOptions();
        o.KeepDate = keep;
        ScopedOptions scoped(o);
        TMetaData r;
        r.SetField("TITLE", "kept");
        ASSERT_TRUE(SaveMetaData(mp3, 0, r, false, true, nullptr, wmAll));
        struct stat st {};
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        // With KeepDate, seconds and nanoseconds must come back exactly. Without it, the save
        // leaves a newer time.
        if (keep) {
            EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
            EXPECT_EQ(st.st_mtim.tv_nsec, 500);
        } else {
            EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
        }
        EXPECT_EQ(readAs(mp3, rmID3v2).GetField("TITLE"), "kept");
    }
}

// Owner and group may only read. By default the save refuses with an error naming read-only, and
// the bytes stay. With RespectReadOnly off the save writes, and the permissions still lack owner
// write afterwards.
TEST(SaveMetaData, ReadOnlyFilesAreRefusedOrStayReadOnly) {
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(testutil::fixturePath("mp3_id3v1.mp3"));
    ASSERT_TRUE(QFile::setPermissions(mp3, QFile::ReadOwner | QFile::ReadGroup));
    const QByteArray before = testutil::readFile(mp3);
    TMetaData r = readAs(mp3, rmID3v1);
    r.SetField("TITLE", "read-only");
    QString error;
    EXPECT_FALSE(SaveMetaData(mp3, 0, r, false, true, &error, wmAuto)) << "respected by default";
    EXPECT_TRUE(error.contains("read-only")) << error.toStdString();
    EXPECT_EQ(testutil::readFile(mp3), before);

    TServiceOptions o = ServiceOptions();
    o.RespectReadOnly = false;
    ScopedOptions scoped(o);
    ASSERT_TRUE(SaveMetaData(mp3, 0, r, false, true, &error, wmAuto)) << error.toStdString();
    EXPECT_FALSE(QFile::permissions(mp3) & QFile::WriteOwner) << "and it stays read-only";
    EXPECT_EQ(readAs(mp3, rmID3v1).GetField("TITLE"), "read-only");
}

TEST(SaveMetaData, BothHardLinksSeeTheNewTags) {
    for (const char* fixture : {"mp3_cbr.mp3", "vorbis.ogg", "aac.m4a", "wavpack.wv"}) {
        SCOPED_TRACE(fixture);
        testutil::ScratchDir dir;
        const QString file = dir.copy(testutil::fixturePath(fixture));
        const QString other = dir.path(QStringLiteral("link-") + fixture);
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        const QByteArray audio = audioHash(file);
        TMetaData r = readAs(file, rmAPE);
        r.SetField("TITLE", "linked");
        QString error;
        ASSERT_TRUE(SaveMetaData(file, 0, r, false, true, &error, wmAuto)) << error.toStdString();
        struct stat a {
        }, b{};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &a), 0);
        ASSERT_EQ(::stat(QFile::encodeName(other).constData(), &b), 0);
        // Both names must still share one inode with a link count of 2. The new content went into
        // that inode instead of replacing the name, and reading through the second name shows the
        // new title.
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_EQ(a.st_nlink, 2u);
        EXPECT_EQ(readAs(other, rmAPE).GetField("TITLE"), "linked");
        EXPECT_EQ(audioHash(other), audio);
    }
}

// A picture too big for any padding, so that every container has to be rewritten: a JPEG of
// noise, which does not compress.
TEmbeddedArt bigPicture() {
    // A fixed seed of 7 makes the noise, and so the JPEG, the same on every run.
    QImage image(200, 200, QImage::Format_RGB32);
    QRandomGenerator gen(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, gen.generate());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    TEmbeddedArt a;
    a.MIME = "image/jpeg";
    a.PType = 3;
    a.PData = buffer.data();
    return a;
}

// For each file, with and without a second hard link, the hook fails one rewrite step at a time.
// The save must return false with an error, and both names must keep their old bytes.
TEST(SaveMetaData, InjectedFailureLeavesTheFileAsItWas) {
    struct Row {
        const char* fixture;
        int mode;
    };
    // mp3_apev2.mp3 under "all" changes ID3v2, APEv2 and ID3v1 of one file at once.
    const Row rows[] = {{"mp3_cbr.mp3", wmID3v2}, {"mp3_cbr.mp3", wmAPEv2}, {"wavpack.wv", wmAuto},
                        {"vorbis.ogg", wmAuto},   {"flac.flac", wmAuto},    {"aac.m4a", wmAuto},
                        {"wma.wma", wmAuto},      {"mp3_apev2.mp3", wmAll}};
    HookReset reset;
    for (const Row& row : rows) {
        for (const bool linked : {false, true}) {
            for (auto step : {TFileRewrite::TStep::Create, TFileRewrite::TStep::Write,
                              TFileRewrite::TStep::Flush, TFileRewrite::TStep::Replace,
                              TFileRewrite::TStep::Reserve, TFileRewrite::TStep::CopyBack}) {
                // Reserving room and copying back happen only for a file with a second link.
                if (!linked &&
                    (step == TFileRewrite::TStep::Reserve || step == TFileRewrite::TStep::CopyBack))
                    continue;
                SCOPED_TRACE(std::string(row.fixture) + (linked ? " linked" : "") + " step " +
                             std::to_string(int(step)));
                testutil::ScratchDir dir;
                const QString file = dir.copy(testutil::fixturePath(row.fixture));
                const QByteArray before = testutil::readFile(file);
                const QString link = dir.path("second-name");
                if (linked) {
                    ASSERT_EQ(
                        ::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
                }
                TMetaData r;
                r.SetField("TITLE", "never written");
                r.AddPicture(bigPicture());
                bool hit = false;
                // The && stops at its first operand unless the step matches, so hit is set only on
                // the chosen step. The assignment yields true, which makes that step fail.
                TFileRewrite::setFaultHook(
                    [&hit, step](TFileRewrite::TStep s) { return s == step && (hit = true); });
                QString error;
                // nopix is false, so the big picture is written along with the title.
                EXPECT_FALSE(SaveMetaData(file, 0, r, false, false, &error, row.mode));
                TFileRewrite::setFaultHook({});
                EXPECT_TRUE(hit) << "the write went through the safe rewrite";
                EXPECT_FALSE(error.isEmpty());
                EXPECT_EQ(testutil::readFile(file), before);
                if (linked) {
                    EXPECT_EQ(testutil::readFile(link), before);
                }
                // A failed copy-back keeps the finished new content, journalled, for the next
                // start to complete; every other failure leaves nothing behind.
                const bool kept = linked && step == TFileRewrite::TStep::CopyBack;
                // One entry per name, so two when linked. A failed copy-back on a linked file adds
                // one more, the journal, and the count includes hidden files.
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                          (linked ? 2 : 1) + (kept ? 1 : 0))
                    << "no temporary file left";
            }
        }
    }
}

TEST(SaveMetaData, EveryTagOfAFileIsWrittenInOneReplacement) {
    HookReset reset;
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    const QByteArray before = testutil::readFile(mp3);
    TMetaData r;
    r.SetField("TITLE", "all at once");
    // ID3v1, ID3v2 and APEv2 go into one new copy: one rewrite, and a failure of it changes nothing.
    int creates = 0;
    // Counts Create steps and fails Replace. A single Create for all three tags shows they share
    // one temporary copy, and the failed replace leaves the bytes as they were.
    TFileRewrite::setFaultHook([&creates](TFileRewrite::TStep s) {
        if (s == TFileRewrite::TStep::Create) ++creates;
        return s == TFileRewrite::TStep::Replace;
    });
    QString error;
    EXPECT_FALSE(SaveMetaData(mp3, 0, r, false, true, &error, wmAll));
    EXPECT_EQ(creates, 1);
    EXPECT_EQ(testutil::readFile(mp3), before) << "neither the tail tags nor the head tag changed";
    TFileRewrite::setFaultHook({});
    creates = 0;
    // Fails only a hundredth Create, which this save does not reach. The save goes through with
    // one Create, and every read mode then finds the title.
    TFileRewrite::setFaultHook(
        [&creates](TFileRewrite::TStep s) { return s == TFileRewrite::TStep::Create && ++creates > 99; });
    ASSERT_TRUE(SaveMetaData(mp3, 0, r, false, true, &error, wmAll)) << error.toStdString();
    EXPECT_EQ(creates, 1);
    for (int mode : {rmID3v1, rmID3v2, rmAPE})
        EXPECT_EQ(readAs(mp3, mode).GetField("TITLE"), "all at once") << mode;
}

TEST(SaveMetaData, UndoRecorderSeesThePreviousState) {
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    QList<TMetaData> journal;
    // The recorder is called once, before the file changes, with the record as it was: the old
    // Cyrillic title and its one picture. It is unset right after the save, so later saves do not
    // reach it.
    SetUndoRecorder([&journal](const TMetaData& m) { journal.append(m); });
    TMetaData r = readAs(mp3, rmID3v2, true);
    r.SetField("TITLE", "changed");
    const bool ok = SaveMetaData(mp3, 0, r, false, true, nullptr, wmAuto);
    SetUndoRecorder({});
    ASSERT_TRUE(ok);
    ASSERT_EQ(journal.size(), 1);
    EXPECT_EQ(journal[0].GetField("TITLE"), QStringLiteral("Тестовый тон"));
    EXPECT_EQ(journal[0].Pictures.size(), 1);

    // Restoring the journalled record in restore mode gives the old title back, in UTF-16.
    TMetaData restore = journal[0];
    // kSaveRestore with nopix false writes the journalled record back, picture included. The title
    // returns in UTF-16, as the fixture holds it.
    ASSERT_TRUE(SaveMetaData(mp3, kSaveRestore, restore, false, false, nullptr, wmAuto));
    const TMetaData back = readAs(mp3, rmID3v2);
    EXPECT_EQ(back.GetField("TITLE"), QStringLiteral("Тестовый тон"));
    EXPECT_TRUE(back.UnicodeTags);
}

// A missing file and a text file that is not audio both fail with an error, and the text file
// keeps its bytes.
TEST(SaveMetaData, RefusesWhatItCannotWrite) {
    testutil::ScratchDir dir;
    TMetaData r;
    r.SetField("TITLE", "x");
    QString error;
    EXPECT_FALSE(SaveMetaData(dir.path("missing.mp3"), 0, r, false, true, &error));
    EXPECT_FALSE(error.isEmpty());
    testutil::writeFile(dir.path("notes.txt"), "plain text");
    error.clear();
    EXPECT_FALSE(SaveMetaData(dir.path("notes.txt"), 0, r, false, true, &error, wmID3v1));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testutil::readFile(dir.path("notes.txt")), "plain text");
}

// A tail tag built byte by byte: items, optional header, footer; sizeDelta is added to the size.
QByteArray apeTag(const QList<std::pair<QByteArray, QByteArray>>& items, bool header, qint64 sizeDelta = 0) {
    // Each item is its value length and flags as little-endian 32-bit words, then the key, a NUL
    // and the value. Header and footer are 32 bytes each: APETAGEX, version 2000, size, item
    // count, flags and 8 zero bytes. The size counts items and footer but not the header, so one
    // item Title=t makes a 15-byte body and a size of 47. The header's 0xA0000000 marks a tag with
    // a header and this block as the header.
    QByteArray body;
    auto le32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    };
    for (const auto& [key, value] : items) {
        le32(body, quint32(value.size()));
        le32(body, 0);
        body += key + '\0' + value;
    }
    auto block = [&](quint32 flags) {
        QByteArray b("APETAGEX");
        le32(b, 2000);
        le32(b, quint32(body.size() + 32 + sizeDelta));
        le32(b, quint32(items.size()));
        le32(b, flags);
        return b + QByteArray(8, '\0');
    };
    return (header ? block(0xA0000000u) : QByteArray()) + body + block(header ? 0x80000000u : 0u);
}

// The writers of the tail tags put them where they belong and cut nothing else.
TEST(SaveMetaData, TailTagsGoWhereTheyBelong) {
    const QByteArray audio = testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"));
    const QByteArray v1 = testutil::readFile(testutil::fixturePath("mp3_id3v1.mp3")).right(128);
    const QByteArray apeFile = testutil::readFile(testutil::fixturePath("mp3_apev2.mp3"));
    // An APE tag without ID3v1 whose last item puts "TAG" 128 bytes before the end.
    const QByteArray trapped =
        audio + apeTag({{"Comment", QByteArray(104, 'x') + "TAG" + QByteArray(93, 'y')}}, false);
    // The 200-byte value ends right before the 32-byte footer, so TAG starts 32 + 93 + 3 = 128
    // bytes before the end, where an ID3v1 tag would begin.
    ASSERT_EQ(trapped.mid(trapped.size() - 128, 3), "TAG");
    // A Lyrics3v2 block is the body, its length as six digits, then LYRICS200. This body is 34
    // bytes, so the length field reads 000034.
    const QByteArray lyrics = [] {
        const QByteArray body = "LYRICSBEGININD0000211LYR00005Hello";
        return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
    }();
    const QByteArray v23 = testutil::readFile(testutil::fixturePath("mp3_id3v23.mp3"));
    // The total ID3v2 tag length is the 10 header bytes plus the size in bytes 6 to 9, taking
    // seven bits from each, most significant first.
    qint64 head = 10;
    for (int i = 6; i < 10; ++i) head += qint64(quint8(v23[i]) & 0x7F) << (7 * (9 - i));
    // A header flag without a header; a size past the file start; a size into the ID3v2 tag.
    QByteArray noHeader = apeTag({{"Title", "t"}}, false);
    // The footer flags start 12 bytes before the end and are little-endian, so size - 9 is their
    // top byte. Setting it to 0x80 claims a header the tag does not have.
    noHeader[noHeader.size() - 9] = char(0x80);
    // The size field is 1 << 20 larger than the tag, while only 100 bytes come before it.
    const QByteArray tooLarge = audio.left(100) + apeTag({{"Title", "t"}}, false, 1 << 20);
    // The claimed start is the file size minus the size field, which works out to head - 5000.
    // That lies 5000 bytes before the end of the ID3v2 tag.
    const QByteArray intoHead = v23 + apeTag({{"Title", "t"}}, false, v23.size() - head + 5000);

    struct Row {
        const char* name;
        QByteArray file;
        bool remove; // a removal, else a save of TITLE=New
        int mode;
        bool ok;
        QByteArray expected; // the file afterwards; empty: checked below
    };
    // Rows with expected bytes must leave exactly those bytes, and the failing rows keep their
    // input unchanged. Rows with no expected bytes are saves, checked below by reading back.
    const Row rows[] = {
        {"ID3v1 appended", audio, false, wmID3v1, true, {}},
        {"ID3v1 after the APE trap", trapped, false, wmID3v1, true, {}},
        {"ID3v1 removed", audio + v1, true, wmID3v1, true, audio},
        {"ID3v1 removal leaves the APE trap", trapped, true, wmID3v1, true, trapped},
        {"ID3v1 removed behind an APE tag", apeFile, true, wmID3v1, true, apeFile.left(apeFile.size() - 128)},
        {"APE removed in front of ID3v1", apeFile, true, wmAPEv2, true, audio + apeFile.right(128)},
        {"APE with a wrong header flag removed", audio + noHeader, true, wmAPEv2, true, audio},
        {"APE in front of Lyrics3v2",
         audio + apeTag({{"Title", "t"}}, true) + lyrics + v1,
         false,
         wmAPEv2,
         true,
         {}},
        {"APE size past the file start", tooLarge, false, wmAPEv2, false, tooLarge},
        {"APE size past the file start, removal", tooLarge, true, wmAPEv2, false, tooLarge},
        {"APE size into the ID3v2 tag", intoHead, false, wmAPEv2, false, intoHead},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testutil::ScratchDir dir;
        const QString file = dir.path("file.mp3");
        ASSERT_TRUE(testutil::writeFile(file, row.file));
        QString error;
        bool ok = false;
        if (row.remove) {
            ok = RemoveTagsFromFile(file, &error, row.mode);
        } else {
            TMetaData r;
            r.SetField("TITLE", "New");
            ok = SaveMetaData(file, 0, r, false, true, &error, row.mode);
        }
        EXPECT_EQ(ok, row.ok) << error.toStdString();
        // An error is reported exactly when the call fails.
        EXPECT_EQ(error.isEmpty(), row.ok) << error.toStdString();
        const QByteArray after = testutil::readFile(file);
        if (!row.expected.isEmpty()) {
            EXPECT_EQ(after, row.expected);
            continue;
        }
        // ID3v1 rows read back in ID3v1 mode, the others in APE mode.
        EXPECT_EQ(readAs(file, row.mode == wmID3v1 ? rmID3v1 : rmAPE).GetField("TITLE"), "New");
        if (row.mode == wmID3v1) {
            // Appended: whatever ended the file (the APE trap included) stays whole.
            EXPECT_EQ(after.left(row.file.size()), row.file);
            EXPECT_EQ(after.size(), row.file.size() + 128);
        } else {
            // One APE tag, in front of the Lyrics3v2 block and the ID3v1 tag.
            EXPECT_EQ(after.count("APETAGEX"), 2);
            // The two APETAGEX checked above are the header and footer of the one new tag. The
            // audio stays in front, and the Lyrics3v2 block and ID3v1 stay at the end.
            EXPECT_TRUE(after.startsWith(audio));
            EXPECT_TRUE(after.endsWith(lyrics + v1));
        }
    }
}

// The summary after removal comes back through the after argument, and the audio hash must not
// change. Which tags go depends on the mode and the kind, as the row notes say.
TEST(RemoveTagsFromFile, ModesAndKinds) {
    struct Row {
        const char* fixture;
        int mode;
        const char* tagverAfter;
    };
    const Row rows[] = {
        {"mp3_apev2.mp3", wmAuto, "none"},   // every head and tail tag goes, APEv2 too
        {"mp3_id3v23.mp3", wmAuto, "none"},  // ID3v2 goes
        {"mp3_apev2.mp3", wmID3v1, "apev2"}, // ID3v1 goes, APEv2 stays
        {"mp3_apev2.mp3", wmAll, "none"},    {"wavpack.wv", wmAuto, "none"},
        {"flac.flac", wmID3v1, "none"}, // the file's own comments go in every mode
        {"vorbis.ogg", wmID3v1, "none"},     {"aac.m4a", wmAuto, "none"},
        {"musepack.mpc", wmID3v2, "apev2"}, // ID3v2 mode leaves the APE tag
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fixture + std::string(" ") + WriteModeName(row.mode).toStdString());
        testutil::ScratchDir dir;
        const QString file = dir.copy(testutil::fixturePath(row.fixture));
        const QByteArray audio = audioHash(file);
        TMetaData after;
        QString error;
        ASSERT_TRUE(RemoveTagsFromFile(file, &error, row.mode, &after)) << error.toStdString();
        EXPECT_EQ(after.Tagver, row.tagverAfter);
        EXPECT_EQ(audioHash(file), audio);
    }
}

} // namespace

// An ID3v2 tag claiming more bytes than the file holds (found by fuzzing the save): a tag
// appended at the end gave it those bytes, the audio ended up inside the ID3v2 tag and the
// new APEv2 tag reached into it, so the saved title was lost. Every mode leaves such a file
// as it is, and it still reads.
TEST(SaveMetaData, HeadTagPastTheEndIsLeftAlone) {
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(testutil::testDataPath("regress/service_id3v2_past_end.mp3"));
    const QByteArray before = testutil::readFile(mp3);
    // Each mode, including the combined ones, is tried on the same file. The file must read as mp3
    // with its title, and then both the save and the removal must fail with no byte changed.
    for (int mode : {wmID3v1, wmID3v2, wmAPEv2, wmID3v1v2, wmAPEv2ID3v1, wmAll, wmAuto}) {
        SCOPED_TRACE(WriteModeName(mode).toStdString());
        TMetaData r = readAs(mp3, rmID3v2);
        ASSERT_EQ(r.Kind, "mp3");
        EXPECT_EQ(r.GetField("TITLE"), "iTunes10MP3");
        r.SetField("TITLE", "New title");
        QString error;
        EXPECT_FALSE(SaveMetaData(mp3, 0, r, false, true, &error, mode));
        EXPECT_TRUE(error.contains("claims more bytes than the file holds")) << error.toStdString();
        EXPECT_EQ(testutil::readFile(mp3), before);
        EXPECT_FALSE(RemoveTagsFromFile(mp3, &error, mode));
        EXPECT_EQ(testutil::readFile(mp3), before);
    }
}
