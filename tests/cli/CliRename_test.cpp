// rename --dry-run on fixture copies: one JSON line per result, nothing changed on disk.

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;

TEST(CliRename, DryRunPrintsEachResultAndChangesNothing) {
    testutil::ScratchDir dir;
    const QString first = dir.copy(fixturePath("mp3_id3v24.mp3"), "one.mp3");
    const QString twin = dir.copy(fixturePath("mp3_id3v24.mp3"), "two.mp3");
    const QString flac = dir.copy(fixturePath("flac.flac"), "three.flac");
    const QString plain = dir.copy(fixturePath("mp3_cbr.mp3"), "plain.mp3");
    ASSERT_TRUE(testutil::writeFile(dir.path("one.cdg"), "karaoke"));
    const auto before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const auto r =
        testutil::run(cliPath(), {"rename", "--dry-run", "--json", "--pattern",
                                  "%artist% - %album%/%track% - %title%", first, twin, flac, plain});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString(); // two files are refused
    const QList<QJsonObject> rows = testutil::jsonLines(r.out);
    ASSERT_EQ(rows.size(), 5) << r.out.toStdString();
    const QString album = dir.path("Test Artist - Test Album/");
    EXPECT_EQ(rows[0]["kind"].toString(), "file");
    EXPECT_EQ(rows[0]["old"].toString(), first);
    EXPECT_EQ(rows[0]["new"].toString(), album + QString::fromUtf8("03 - Test Tone ✓ Ünicode.mp3"));
    EXPECT_EQ(rows[0]["status"].toString(), "ok");
    EXPECT_EQ(rows[1]["kind"].toString(), "companion");
    EXPECT_EQ(rows[1]["old"].toString(), dir.path("one.cdg"));
    EXPECT_EQ(rows[1]["new"].toString(), album + QString::fromUtf8("03 - Test Tone ✓ Ünicode.cdg"));
    EXPECT_EQ(rows[1]["parent"].toInt(), 0);
    EXPECT_EQ(rows[2]["status"].toString(), "taken"); // the same tags as the first file
    EXPECT_EQ(rows[3]["status"].toString(), "ok");
    EXPECT_TRUE(rows[3]["new"].toString().startsWith(album + "03 - "));
    EXPECT_TRUE(rows[3]["new"].toString().endsWith(".flac"));
    EXPECT_EQ(rows[4]["status"].toString(), "no-tags");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    const auto text = testutil::run(cliPath(), {"rename", "--dry-run", "--pattern", "%title%", flac});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(" -> ")) << text.out.toStdString();
}

TEST(CliRename, RefusesWhatItCannotDo) {
    testutil::ScratchDir dir;
    const QString file = dir.copy(fixturePath("mp3_id3v24.mp3"));
    const auto run = testutil::run(cliPath(), {"rename", "--pattern", "%title%", file});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("only --dry-run is available yet"));
    EXPECT_TRUE(QFile::exists(file));
    for (const QStringList& args :
         {QStringList{"rename", "--dry-run", file},
          QStringList{"rename", "--dry-run", "--pattern", "%title%"},
          QStringList{"rename", "--dry-run", "--pattern", "%title%", "--trim", "0", file},
          QStringList{"rename", "--dry-run", "--pattern", "%title%", "--move-all", file}})
        EXPECT_EQ(testutil::run(cliPath(), args).exitCode, 2) << args.join(' ').toStdString();
}
