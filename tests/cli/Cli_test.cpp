// Runs the built vellumtone-cli as a user would and checks its output and exit status.

#include "common/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;
using testutil::jsonLines;

// Exit status 2 covers no subcommand, an unknown subcommand, read without files and an unknown
// --read-mode value; --help instead exits 0 and lists the read options.
TEST(Cli, UsageErrorsExitWithTwo) {
    EXPECT_EQ(testutil::run(cliPath(), {}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"frobnicate"}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"read"}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"read", "--read-mode", "id3v9", fixturePath("mp3_cbr.mp3")}).exitCode,
              2);
    const auto help = testutil::run(cliPath(), {"read", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--read-mode"));
}

// One file gives one JSON line; size must equal the file's byte count on disk.
TEST(Cli, ReadJsonOfId3v1File) {
    const auto r =
        testutil::run(cliPath(), {"read", "--json", "--read-mode", "id3v1", fixturePath("mp3_id3v1.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 1);
    const QJsonObject o = objects[0];
    EXPECT_EQ(o["kind"].toString(), "mp3");
    EXPECT_EQ(o["size"].toInteger(), QFileInfo(fixturePath("mp3_id3v1.mp3")).size());
    EXPECT_TRUE(o["date"].isString());
    EXPECT_EQ(o["tagver"].toString(), "id3v1.1");
    const QJsonObject fields = o["fields"].toObject();
    EXPECT_EQ(fields["TRACK"].toString(), "7");
    EXPECT_EQ(fields["GENRE"].toString(), "Rock");
    EXPECT_FALSE(fields["TITLE"].toString().isEmpty());
    // Presence only is checked for these keys, not their values.
    for (const char* key : {"path", "taglist", "pictures", "time_ms", "bitrate", "vbr", "samplerate", "mode",
                            "codec", "profile", "info"})
        EXPECT_TRUE(o.contains(key)) << key;
    // "error" is present only for a file that could not be read, as the missing-file test shows.
    EXPECT_FALSE(o.contains("error"));
}

TEST(Cli, FieldsKeepTheRecordOrder) {
    const auto r =
        testutil::run(cliPath(), {"read", "--json", "--read-mode", "id3v1", fixturePath("mp3_id3v1.mp3")});
    ASSERT_EQ(r.exitCode, 0);
    // Field order is the record's insertion order, not alphabetical.
    const int title = r.out.indexOf("\"TITLE\"");
    const int artist = r.out.indexOf("\"ARTIST\"");
    ASSERT_GT(title, 0);
    ASSERT_GT(artist, 0);
    EXPECT_LT(title, artist);
}

// A missing file makes the run exit 1 but later files are still read: text mode reports it on
// stderr, JSON mode as its own line with error, size -1 and a null date.
TEST(Cli, MissingFileIsReportedAndOthersGoOn) {
    testutil::ScratchDir dir;
    const QString missing = dir.path("nothing-here.mp3");
    const auto text = testutil::run(cliPath(), {"read", missing, fixturePath("mp3_id3v1.mp3")});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(text.err.contains("nothing-here.mp3: No such file")) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("mp3_id3v1.mp3"));

    const auto json = testutil::run(cliPath(), {"read", "--json", missing, fixturePath("mp3_id3v1.mp3")});
    EXPECT_EQ(json.exitCode, 1);
    const auto objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[0]["error"].toString(), QString("No such file or directory"));
    EXPECT_EQ(objects[0]["size"].toInteger(), -1);
    EXPECT_TRUE(objects[0]["date"].isNull());
    EXPECT_FALSE(objects[1].contains("error"));
}

TEST(Cli, TinyAndBrokenFilesReadWithoutTags) {
    testutil::ScratchDir dir;
    const QString tiny = dir.path("tiny.mp3");
    // 127 bytes is one short of a 128-byte ID3v1 trailer, so no tag can be found and the record
    // must still come out with empty fields.
    ASSERT_TRUE(testutil::writeFile(tiny, QByteArray(127, 'T')));
    const auto r = testutil::run(cliPath(), {"read", "--json", tiny});
    EXPECT_EQ(r.exitCode, 0);
    const auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_TRUE(objects[0]["fields"].toObject().isEmpty());
}

TEST(Cli, EveryCorpusSampleReadsToOneJsonLine) {
    const QStringList files = testutil::corpusFiles();
    ASSERT_FALSE(files.isEmpty());
    // A limit of 300000 ms, five minutes, instead of run's default of two, for the whole corpus in
    // one process.
    const auto r = testutil::run(cliPath(), QStringList{"read", "--json", "--pictures"} + files, 300000);
    // Checked first: a program that never started leaves exitCode -1 and no output, which would
    // make the checks below misleading.
    ASSERT_TRUE(r.started);
    // Broken samples are reported per file; none may crash or stop the run.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
    const auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), files.size());
    // Lines must come in argument order, with each path reported absolute.
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(objects[i]["path"].toString(), QFileInfo(files[i]).absoluteFilePath());
}
