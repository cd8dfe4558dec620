// CUE sheets: gathering values, encodings, and what each track's file receives.

#include "common/TestUtil.h"
#include "cue/CueSheet.h"
#include "model/CodePages.h"
#include "service/ReadMetaData.h"

#include <gtest/gtest.h>

namespace {
// An empty transform set, passed wherever the expected values must come through unchanged.
const TTransformSet kNoScripts;

// Splits on '\n' only and keeps empty parts, so text ending in a newline gives a last empty line
// that the parser has to accept.
QStringList lines(const char* text) {
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

// Renders the fields in their stored order as "ID=value" pairs joined by ", ". A single string
// comparison then checks which fields exist, their values and their order.
QString fieldsText(const TMetaData& r) {
    QStringList parts;
    for (const TTagField& f : r.Fields) parts << f.id + "=" + f.value;
    return parts.join(QStringLiteral(", "));
}
} // namespace

TEST(CueSheet, GathersAlbumAndTrackValues) {
    // The sheet mixes quoted values, a title with quotes nested inside its quotes, and a
    // tab-indented unquoted title with extra spaces. A second REM GENRE also comes after the
    // tracks.
    const TCueSheet sheet = ParseCueSheet(lines("REM GENRE \"Rock\"\n"
                                                "REM DATE 1999\n"
                                                "REM COMMENT \"ExactAudioCopy\"\n"
                                                "PERFORMER \"The Band\"\n"
                                                "TITLE \"Live at \"The Hall\"\"\n"
                                                "FILE \"album.wav\" WAVE\n"
                                                "  TRACK 01 AUDIO\n"
                                                "    TITLE \"Intro\"\n"
                                                "    PERFORMER \"The Band\"\n"
                                                "    INDEX 01 00:00:00\n"
                                                "  TRACK 02 AUDIO\n"
                                                "\tTITLE   Second   Song  \n"
                                                "\tPERFORMER \"Guest feat. Other\"\n"
                                                "REM GENRE Jazz\n"));
    EXPECT_EQ(sheet.AlbumPerformer, "The Band");
    // The nested quotes are dropped and the words between them kept, so "Live at \"The Hall\""
    // gives "Live at The Hall".
    EXPECT_EQ(sheet.AlbumTitle, "Live at The Hall");
    // Track 1 repeats the album performer and still gets its own entry, so the lists stay aligned
    // with the TRACK lines.
    EXPECT_EQ(sheet.TrackPerformers, QStringList({"The Band", "Guest feat. Other"}));
    // An unquoted value loses its leading and trailing blanks but keeps the runs of spaces inside
    // it.
    EXPECT_EQ(sheet.TrackTitles, QStringList({"Intro", "Second   Song"}));
    EXPECT_EQ(sheet.Genre, "Jazz"); // the last one wins
    EXPECT_EQ(sheet.Date, "1999");
}

TEST(CueSheet, SheetWithoutAlbumPerformerKeepsTracksInPlace) {
    // The album has no PERFORMER: the first track's performer is the first track's, not the album's.
    const TCueSheet sheet = ParseCueSheet(lines("TITLE \"Album\"\nTRACK 01 AUDIO\n PERFORMER A\n TITLE One\n"
                                                "TRACK 02 AUDIO\n PERFORMER B\n TITLE Two\n"));
    EXPECT_EQ(sheet.AlbumPerformer, "");
    EXPECT_EQ(sheet.TrackPerformers, QStringList({"A", "B"}));
    EXPECT_EQ(sheet.TrackTitles, QStringList({"One", "Two"}));
    // Without TRACK lines the first PERFORMER and TITLE are the album's.
    const TCueSheet flat = ParseCueSheet(lines("PERFORMER X\nTITLE Y\nPERFORMER A\nTITLE One\n"));
    // Once the album's PERFORMER and TITLE are taken, the second pair forms one track even without
    // a TRACK line.
    EXPECT_EQ(flat.AlbumPerformer, "X");
    EXPECT_EQ(flat.TrackPerformers, QStringList({"A"}));
    EXPECT_EQ(flat.TrackTitles, QStringList({"One"}));
}

// Twelve performers against eleven titles, so the last index has a performer but no title.
TEST(CueSheet, TrackFieldsAndTheirScripts) {
    TCueSheet sheet;
    sheet.AlbumPerformer = "Band";
    sheet.AlbumTitle = "Album";
    for (int i = 1; i <= 12; ++i) sheet.TrackPerformers << QStringLiteral("P%1").arg(i);
    for (int i = 1; i <= 11; ++i) sheet.TrackTitles << QStringLiteral("t%1").arg(i);
    // The track number and total are zero-padded to two digits; the total is 12, the length of the
    // performer list rather than the title list.
    EXPECT_EQ(fieldsText(CueTrackFields(sheet, 0, &kNoScripts)),
              "ALBUMARTIST=Band, ARTIST=P1, ALBUM=Album, TITLE=t1, TRACK=01, TOTALTRACKS=12");
    // Past the last title, and without genre and date: those fields are not given.
    EXPECT_EQ(fieldsText(CueTrackFields(sheet, 11, &kNoScripts)),
              "ALBUMARTIST=Band, ARTIST=P12, ALBUM=Album, TRACK=12, TOTALTRACKS=12");
    // The script targets "title", so its case change should reach only the TITLE field.
    TTransformScript upper;
    upper.Name = "u";
    upper.Target = "title";
    upper.Enabled = true;
    upper.CaseOn = true;
    upper.CaseMode = TCaseMode::Upper;
    const TTransformSet scripts({upper});
    EXPECT_EQ(CueTrackFields(sheet, 0, &scripts).GetField("TITLE"), "T1");
    // ALBUM keeps its case, which shows that a script's Target limits the field it rewrites.
    EXPECT_EQ(CueTrackFields(sheet, 0, &scripts).GetField("ALBUM"), "Album");
}

TEST(CueSheet, EncodingsOfSheetFiles) {
    // Fixes the ANSI code page, so the sheet without a byte order mark is read the same way on
    // every machine.
    SetAnsiCodePage(1252);
    testutil::ScratchDir dir;
    struct Case {
        QByteArray bytes;
        QString performer;
    };
    // The cases are a UTF-8 file with its byte order mark and CRLF lines, a file with no mark, and
    // a UTF-16 little-endian file with its mark. The last one gives its length of 26 bytes
    // explicitly, because its zero bytes would otherwise end the literal early.
    const QList<Case> cases = {
        {"\xEF\xBB\xBFPERFORMER \"Bj\xC3\xB6rk\"\r\nTRACK 01 AUDIO\r\n PERFORMER x\r\n", "Björk"},
        {"PERFORMER \"Bj\xF6rk\"\nTRACK 01 AUDIO\n PERFORMER x\n", "Björk"},
        {QByteArray("\xFF\xFEP\0E\0R\0F\0O\0R\0M\0E\0R\0 \0\x1A\x04\n\0", 26), "К"},
    };
    for (const Case& c : cases) {
        // Every case writes to the same file name, overwriting the bytes of the case before it.
        const QString path = dir.path("sheet.cue");
        ASSERT_TRUE(testutil::writeFile(path, c.bytes));
        TCueSheet sheet;
        QString problem;
        ASSERT_TRUE(ReadCueSheet(path, sheet, &problem)) << problem.toStdString();
        // The encoding the reader chose is printed on failure, to show which decoding went wrong.
        EXPECT_EQ(sheet.AlbumPerformer, c.performer) << sheet.Encoding.toStdString();
    }
}

// Tracks are the TRACK lines: a track without a PERFORMER line of its own takes the album's,
// and the count is the number of tracks, however many PERFORMER lines there are.
TEST(CueSheet, TracksAreCountedByTrackLines) {
    struct TCase {
        const char* name;
        const char* sheet;
        QStringList expected; // per track: the fields it gives
    };
    const QList<TCase> cases = {
        {"performers on tracks 2 and 3 only",
         "PERFORMER \"Band\"\nTITLE \"Album\"\nTRACK 01 AUDIO\n TITLE One\nTRACK 02 AUDIO\n TITLE Two\n"
         " PERFORMER Guest\nTRACK 03 AUDIO\n TITLE Three\n PERFORMER Other\n",
         {"ALBUMARTIST=Band, ARTIST=Band, ALBUM=Album, TITLE=One, TRACK=01, TOTALTRACKS=03",
          "ALBUMARTIST=Band, ARTIST=Guest, ALBUM=Album, TITLE=Two, TRACK=02, TOTALTRACKS=03",
          "ALBUMARTIST=Band, ARTIST=Other, ALBUM=Album, TITLE=Three, TRACK=03, TOTALTRACKS=03"}},
        {"a performer at album level only",
         "PERFORMER Band\nTITLE Album\nTRACK 01 AUDIO\n TITLE One\nTRACK 02 AUDIO\n TITLE Two\n",
         {"ALBUMARTIST=Band, ARTIST=Band, ALBUM=Album, TITLE=One, TRACK=01, TOTALTRACKS=02",
          "ALBUMARTIST=Band, ARTIST=Band, ALBUM=Album, TITLE=Two, TRACK=02, TOTALTRACKS=02"}},
        {"no performer at all",
         "TITLE Album\nTRACK 01 AUDIO\n TITLE One\n",
         {"ALBUM=Album, TITLE=One, TRACK=01, TOTALTRACKS=01"}},
    };
    for (const TCase& c : cases) {
        const TCueSheet sheet = ParseCueSheet(lines(c.sheet));
        // TrackCount follows the TRACK lines: the first case has three tracks though only tracks 2
        // and 3 carry a PERFORMER, and a track's PERFORMER may come after its TITLE.
        ASSERT_EQ(sheet.TrackCount(), c.expected.size()) << c.name;
        for (int i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(fieldsText(CueTrackFields(sheet, i, &kNoScripts)), c.expected[i]) << c.name;
    }
}

// One line in the ANSI code page does not turn the sheet's UTF-8 lines into mojibake.
TEST(CueSheet, EachLineIsReadInItsOwnEncoding) {
    // The PERFORMER line and the track TITLE are UTF-8, while the album TITLE is in code page
    // 1252; each must come out as written.
    SetAnsiCodePage(1252);
    testutil::ScratchDir dir;
    const QString path = dir.path("mixed.cue");
    ASSERT_TRUE(testutil::writeFile(path, "PERFORMER \"\xD0\x9C\xD1\x83\xD0\xBC\xD0\xB8\xD0\xB9\"\r\n"
                                          "TITLE \"Caf\xE9\"\r\n"
                                          "TRACK 01 AUDIO\r\n  TITLE \"Gr\xC3\xBC\xC3\x9F\"\r\n"));
    TCueSheet sheet;
    QString problem;
    ASSERT_TRUE(ReadCueSheet(path, sheet, &problem)) << problem.toStdString();
    EXPECT_EQ(sheet.AlbumPerformer, QString::fromUtf8("Мумий"));
    EXPECT_EQ(sheet.AlbumTitle, QString::fromUtf8("Café"));
    EXPECT_EQ(sheet.TrackTitles, QStringList{QString::fromUtf8("Grüß")});
}

// Three ReadCueSheet failures, one per cause: a missing file, bytes with NUL and control
// characters, and a file past the size limit. Each must fill problem, and the same sheet and
// problem are reused.
TEST(CueSheet, BadSheetsGiveAReason) {
    testutil::ScratchDir dir;
    TCueSheet sheet;
    QString problem;
    EXPECT_FALSE(ReadCueSheet(dir.path("missing.cue"), sheet, &problem));
    EXPECT_FALSE(problem.isEmpty());
    // The length of 13 is given explicitly so the NUL and the bytes after it are written.
    ASSERT_TRUE(testutil::writeFile(dir.path("binary.cue"), QByteArray("PERFORMER \0\x01\x02", 13)));
    EXPECT_FALSE(ReadCueSheet(dir.path("binary.cue"), sheet, &problem));
    EXPECT_TRUE(problem.contains("not a text file")) << problem.toStdString();
    QByteArray big;
    while (big.size() < 10 * 1024 * 1024) big += "  TRACK 01 AUDIO\n    PERFORMER \"Someone\"\n";
    ASSERT_TRUE(testutil::writeFile(dir.path("big.cue"), big));
    EXPECT_FALSE(ReadCueSheet(dir.path("big.cue"), sheet, &problem));
    EXPECT_TRUE(problem.contains("too large")) << problem.toStdString();
}

// ImportCueSheet pairs files with tracks by their position. The third path does not exist, so it
// fails while the other two files are tagged.
TEST(CueSheet, ImportWritesOnlyItsFieldsAndCountsFailures) {
    testutil::ScratchDir dir;
    const QString a = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"), "a.mp3");
    const QString b = dir.copy(testutil::fixturePath("flac.flac"), "b.flac");
    const QString missing = dir.path("gone.mp3");
    TCueSheet sheet;
    sheet.AlbumPerformer = "Band";
    sheet.TrackPerformers = {"P1", "P2", "P3"};
    sheet.TrackTitles = {"One", "Two", "Three"};
    const QByteArray before = testutil::readFile(a);
    // The preview writes nothing.
    TGeneratorReport preview = ImportCueSheet(sheet, {a, b, missing}, false, {}, &kNoScripts);
    EXPECT_EQ(testutil::readFile(a), before);
    // A preview still makes one row per file and counts the missing one as failed.
    ASSERT_EQ(preview.Rows.size(), 3);
    EXPECT_EQ(preview.Failed, 1);

    // With writing on, both existing files are written and the missing one is the only failure.
    const TGeneratorReport run = ImportCueSheet(sheet, {a, b, missing}, true, {}, &kNoScripts);
    EXPECT_EQ(run.Written, 2);
    EXPECT_EQ(run.Failed, 1);
    EXPECT_TRUE(run.Rows[2].Failed);
    const TMetaData ra = ReadMetaData(a);
    EXPECT_EQ(ra.GetField("TITLE"), "One");
    EXPECT_EQ(ra.GetField("ARTIST"), "P1");
    EXPECT_EQ(ra.GetField("ALBUMARTIST"), "Band");
    EXPECT_EQ(ra.GetField("TRACK"), "01");
    // The file's other fields stay.
    EXPECT_EQ(ra.GetField("ALBUM"), "Test Album");
    EXPECT_EQ(ra.GetField("GENRE"), "Rock");
    // The second file receives the second track's title.
    EXPECT_EQ(ReadMetaData(b).GetField("TITLE"), "Two");
    EXPECT_EQ(ReadMetaData(b).GetField("ALBUM"), "Test Album");

    // Cancel stops between files.
    int asked = 0;
    TBatchHooks hooks;
    // The first call returns false and every later call true. One row in the report shows that a
    // single file was handled before the cancel took effect.
    hooks.Cancelled = [&] { return ++asked > 1; };
    const TGeneratorReport cut = ImportCueSheet(sheet, {a, b}, false, hooks, &kNoScripts);
    EXPECT_TRUE(cut.Cancelled);
    EXPECT_EQ(cut.Rows.size(), 1);
}
