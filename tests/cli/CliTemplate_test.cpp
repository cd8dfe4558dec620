// format and match, run as a user would.

#include "common/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;
using testutil::jsonLines;

// The expected first line shows that the square brackets in the template never reach the output
// while the album inside them does. The Ogg line is checked only for its track prefix "03 - ".
TEST(CliTemplate, FormatPrintsOneLinePerFile) {
    const auto r = testutil::run(cliPath(), {"format", "--template", "%track% - %artist% - [%album%]%title%",
                                             fixturePath("mp3_id3v1.mp3"), fixturePath("vorbis.ogg")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, so two files give exactly two
    // entries.
    const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "07 - Test Artist - Test AlbumTest Tone");
    EXPECT_TRUE(lines[1].startsWith("03 - ")) << lines[1].toStdString();

    // The same file is given twice, so %_counter% counts the arguments in order from 1.
    // "--track-format %.3d" turns track 7 into "007", and the counter appears padded to three
    // digits too: "001", then "002".
    const auto digits = testutil::run(cliPath(), {"format", "--template", "%track%|%_counter%|%filenameext%",
                                                  "--track-format", "%.3d", fixturePath("mp3_id3v1.mp3"),
                                                  fixturePath("mp3_id3v1.mp3")});
    ASSERT_EQ(digits.exitCode, 0) << digits.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(digits.out), "007|001|mp3_id3v1.mp3\n007|002|mp3_id3v1.mp3\n");
}

TEST(CliTemplate, FormatJsonPathsAndErrors) {
    testutil::ScratchDir dir;
    const QString copy = dir.copy(fixturePath("mp3_id3v1.mp3"), "01 Song.mp3");
    QDir().mkpath(dir.path("sub"));
    const QString missing = dir.path("missing.mp3");
    // The relative base is a playlist file inside sub/, so paths come out relative to sub/. The
    // copy in dir becomes "../01 Song.mp3" and its folder becomes "../".
    const auto r = testutil::run(cliPath(), {"format", "--json", "--template", "%fullfilenameext%|%filepath%",
                                             "--relative-to", dir.path("sub/list.m3u"), missing, copy});
    // Exit code 1 reports that one file failed, yet both JSON lines are printed, in argument
    // order.
    EXPECT_EQ(r.exitCode, 1);
    const auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 2);
    // A failing file's object carries "error" and no "text", and a good file's object carries the
    // reverse.
    EXPECT_EQ(objects[0]["path"].toString(), missing);
    EXPECT_FALSE(objects[0]["error"].toString().isEmpty());
    EXPECT_FALSE(objects[0].contains("text"));
    // "path" is absolute even though "text" is relative to the playlist folder.
    EXPECT_EQ(objects[1]["path"].toString(), QFileInfo(copy).absoluteFilePath());
    EXPECT_EQ(objects[1]["text"].toString(), "../01 Song.mp3|../");
    EXPECT_FALSE(objects[1].contains("error"));

    // In plain output a failing file prints nothing to stdout, only its name on stderr. The good
    // file's folder is printed with a trailing slash.
    const auto plain = testutil::run(cliPath(), {"format", "--template", "%filepath%", missing, copy});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(plain.out), QFileInfo(copy).absolutePath() + "/\n");
    EXPECT_TRUE(plain.err.contains("missing.mp3")) << plain.err.toStdString();
}

// The literal text inside "<...>" is added to the captured value, so source "2" gives disc "Disc
// 2".
TEST(CliTemplate, MatchPrintsTheFieldsAsJson) {
    const auto r = testutil::run(cliPath(), {"match", "--pattern", "%artist% - <Disc %disc%> - %title%",
                                             "Band - 2 - Song", "No separator", "A \"quoted\" - 1 - T\\x"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(objects[0]["source"].toString(), "Band - 2 - Song");
    const QJsonObject first = objects[0]["fields"].toObject();
    EXPECT_EQ(first["artist"].toString(), "Band");
    EXPECT_EQ(first["disc"].toString(), "Disc 2");
    EXPECT_EQ(first["title"].toString(), "Song");
    // A source without the " - " separators still yields one object, holding only a "title" key.
    EXPECT_EQ(objects[1]["fields"].toObject().keys(), QStringList({"title"}));
    // Quotes and backslashes in the source pass into the JSON values unchanged.
    EXPECT_EQ(objects[2]["fields"].toObject()["artist"].toString(), "A \"quoted\"");
    EXPECT_EQ(objects[2]["fields"].toObject()["title"].toString(), "T\\x");

    // The same field appears twice; with --join-with-space both captures are kept and joined as "A
    // B".
    const auto joined =
        testutil::run(cliPath(), {"match", "--join-with-space", "--pattern", "%artist% (%artist%)", "A (B)"});
    ASSERT_EQ(joined.exitCode, 0);
    EXPECT_EQ(jsonLines(joined.out)[0]["fields"].toObject()["artist"].toString(), "A B");
}

// Each case must exit with 2: a template with no file, no template, the formats "%s" and "%.2x",
// an unknown option, match with no pattern, and a pattern with no source.
TEST(CliTemplate, UsageErrorsExitWithTwo) {
    const QString file = fixturePath("mp3_id3v1.mp3");
    const struct {
        QStringList args;
    } cases[] = {
        {{"format", file}},
        {{"format", "--template", "%title%"}},
        {{"format", "--template", "%title%", "--track-format", "%s", file}},
        {{"format", "--template", "%title%", "--disc-format", "%.2x", file}},
        {{"format", "--no-such-option", file}},
        {{"match", "A - B"}},
        {{"match", "--pattern", "%a% - %b%"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testutil::run(cliPath(), c.args).exitCode, 2) << c.args.join(' ').toStdString();
    // --help exits 0 and names each command's main option.
    for (const char* command : {"format", "match"}) {
        const auto help = testutil::run(cliPath(), {command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.contains(command == QString("format") ? "--template" : "--pattern"));
    }
}

TEST(CliTemplate, BadTemplatesAndPatternsGiveAResult) {
    const QString file = fixturePath("mp3_id3v1.mp3");
    // These inputs include an unclosed bracket, extra closing brackets, lone percent signs, 10001
    // percent signs and 2000 unclosed bracket groups ending in a backslash. Each must still exit 0
    // with exactly one JSON line, for both format and match.
    for (const QString& t : {QString("[%title%"), QString("%title%]]"), QString("50% %"),
                             QString("%").repeated(10001), QString("[%a%\\").repeated(2000)}) {
        const auto r = testutil::run(cliPath(), {"format", "--json", "--template", t, file});
        EXPECT_EQ(r.exitCode, 0) << t.left(20).toStdString();
        EXPECT_EQ(jsonLines(r.out).size(), 1);
        const auto m = testutil::run(cliPath(), {"match", "--pattern", t, "Some - Source"});
        EXPECT_EQ(m.exitCode, 0) << t.left(20).toStdString();
        EXPECT_EQ(jsonLines(m.out).size(), 1);
    }
    // The pattern splits at "-"; the expected value of b shows that the tab before "y" is left out
    // while the DEL byte after it stays.
    const auto control =
        testutil::run(cliPath(), {"match", "--pattern", "%a%-%b%", QString("x\x01-\ty\x7f")});
    ASSERT_EQ(control.exitCode, 0);
    EXPECT_EQ(jsonLines(control.out)[0]["fields"].toObject()["b"].toString(), QString("y\x7f"));
}
