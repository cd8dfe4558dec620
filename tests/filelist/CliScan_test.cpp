// vellumtone-cli scan, run as a user would.

#include "common/TestUtil.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;
using testutil::jsonLines;
using testutil::ScratchDir;

namespace {
// Builds a scratch library of three music files, two at the top and one in "sub", plus a
// readme.txt that scans should skip. The names track1, track2 and track10 make natural order
// differ from plain character order.
struct TCliLibrary {
    ScratchDir dir;
    TCliLibrary() {
        QDir(dir.path()).mkpath("sub");
        dir.copy(fixturePath("mp3_id3v24.mp3"), "track10.mp3");
        dir.copy(fixturePath("vorbis.ogg"), "track2.ogg");
        dir.copy(fixturePath("flac_plain.flac"), "sub/track1.flac");
        testutil::writeFile(dir.path("readme.txt"), "x");
    }
};
} // namespace

// Each case runs the command-line tool on the folder and compares the "path" of every JSON line in
// order. Without --recursive only the two top files appear, the default order puts track10 before
// track2, and --network must not change it. Natural Filename order is track1, track2, track10 by
// file name alone. The "0" --descending case expects its reverse, and --no-natural compares
// character by character.
TEST(CliScan, JsonLinesFlatRecursiveAndSorted) {
    TCliLibrary lib;
    const QString root = lib.dir.path() + "/";
    struct Case {
        QStringList args;
        QStringList files;
    } cases[] = {
        {{"scan", "--json"}, {"track10.mp3", "track2.ogg"}},
        {{"scan", "--json", "--recursive"}, {"track10.mp3", "track2.ogg", "sub/track1.flac"}},
        // As on a network share: many readers, folders listed ahead; the same files in the same order.
        {{"scan", "--json", "--recursive", "--network"}, {"track10.mp3", "track2.ogg", "sub/track1.flac"}},
        {{"scan", "--json", "--recursive", "--sort", "Filename"},
         {"sub/track1.flac", "track2.ogg", "track10.mp3"}},
        {{"scan", "--json", "--recursive", "--sort", "0", "--descending"},
         {"track10.mp3", "track2.ogg", "sub/track1.flac"}},
        {{"scan", "--json", "--recursive", "--sort", "filename", "--no-natural"},
         {"track1.flac", "track10.mp3", "track2.ogg"}},
    };
    for (const Case& c : cases) {
        const auto r = testutil::run(cliPath(), c.args + QStringList{lib.dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const auto objects = jsonLines(r.out);
        QStringList paths;
        for (const QJsonObject& o : objects) paths << o["path"].toString();
        QStringList expected;
        // Only the last case names the flac without its folder, so a bare "track1.flac" is mapped
        // into sub/.
        for (const QString& f : c.files) expected << (f == "track1.flac" ? root + "sub/" + f : root + f);
        EXPECT_EQ(paths, expected) << c.args.join(' ').toStdString();
        for (const QJsonObject& o : objects) {
            // Every record must report a positive size and carry no "error" field.
            EXPECT_GT(o["size"].toInteger(), 0);
            EXPECT_FALSE(o.contains("error"));
        }
    }
}

TEST(CliScan, GroupAddsLabelsAndSummaryCountsEverything) {
    TCliLibrary lib;
    const auto json = testutil::run(
        cliPath(), {"scan", "--json", "--recursive", "--sort", "Kind", "--group", lib.dir.path()});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const auto objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 3);
    // With --sort Kind and --group, each JSON record gets a "group" equal to its "codec".
    for (const QJsonObject& o : objects) EXPECT_EQ(o["group"].toString(), o["codec"].toString());

    const auto summary =
        testutil::run(cliPath(), {"scan", "--recursive", "--group", "--sort", "Length", lib.dir.path()});
    ASSERT_EQ(summary.exitCode, 0) << summary.err.toStdString();
    const QString text = QString::fromUtf8(summary.out);
    // All three fixtures fall in the group for less than a minute.
    EXPECT_TRUE(text.contains("Short (less than minute): 3 files")) << text.toStdString();
    // The closing summary line must read 3 files in 2 folders (the root and sub), then a size in
    // KB, a time of 0:00:02 or 0:00:03, and a final decimal number followed by s.
    const QRegularExpression line(R"(^3 files, 2 folders, \S+ KB, 0:00:0[23], [0-9.]+ s$)",
                                  QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

TEST(CliScan, ErrorsAndMissingFiles) {
    TCliLibrary lib;
    // Exit code 2 is for usage mistakes: no folder, an unknown sort column, or two folders. A
    // folder that is not there gives 1, and --help gives 0 with text that lists --recursive.
    EXPECT_EQ(testutil::run(cliPath(), {"scan"}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"scan", "--sort", "Nope", lib.dir.path()}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"scan", lib.dir.path(), lib.dir.path()}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"scan", lib.dir.path("no-such-folder")}).exitCode, 1);
    const auto help = testutil::run(cliPath(), {"scan", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--recursive"));
    // A dangling link with a music name cannot be read: reported, the others still listed.
    ASSERT_TRUE(QFile::link(lib.dir.path("gone.mp3"), lib.dir.path("dangling.mp3")));
    const auto r = testutil::run(cliPath(), {"scan", "--json", lib.dir.path()});
    // Without --recursive, the dangling link is listed with the two top files as one of three
    // records. It alone has an "error" field, and it turns the exit code to 1.
    EXPECT_EQ(r.exitCode, 1);
    const auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 3);
    int errors = 0;
    for (const QJsonObject& o : objects) errors += o.contains("error") ? 1 : 0;
    EXPECT_EQ(errors, 1);
}

TEST(CliScan, FindDuplicatesAndWhatWasLeftOut) {
    TCliLibrary lib;
    // A second copy of the MP3 in sub makes four music files, and cover.jpg joins readme.txt among
    // the skipped files.
    lib.dir.copy(fixturePath("mp3_id3v24.mp3"), "sub/again.mp3");
    testutil::writeFile(lib.dir.path("sub/cover.jpg"), "jpeg");
    const QString root = lib.dir.path() + "/";
    struct Case {
        QStringList args;
        QStringList files;
    } finds[] = {
        {{"--find", "TRACK1."}, {"sub/track1.flac"}},
        // Any field by default; only the named columns with --find-in.
        {{"--find", "test album"}, {"track10.mp3", "track2.ogg", "sub/again.mp3"}},
        {{"--find", "test album", "--find-in", "Artist,Title"}, {}},
        {{"--find", "MPEG 1", "--find-in", "kind"}, {"track10.mp3", "sub/again.mp3"}},
    };
    // --find ignores case: "TRACK1." matches track1.flac but not track10.mp3, where the "1" is
    // followed by "0" rather than a dot. "test album" is expected in three files by default and in
    // none once --find-in narrows the search to Artist and Title. Column names such as "kind" are
    // accepted in lower case.
    for (const Case& c : finds) {
        const auto r = testutil::run(cliPath(), QStringList{"scan", "--json", "--recursive"} + c.args +
                                                    QStringList{lib.dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList paths;
        // mid(root.size()) strips the scan folder and its slash, leaving paths such as
        // "sub/again.mp3".
        for (const QJsonObject& o : jsonLines(r.out)) paths << o["path"].toString().mid(root.size());
        EXPECT_EQ(paths, c.files) << c.args.join(' ').toStdString();
    }
    const auto summary = testutil::run(cliPath(), {"scan", "--recursive", "--find", "track", lib.dir.path()});
    // Three of the four music files match "track", but again.mp3 does not. The two skipped files
    // are counted by extension.
    EXPECT_TRUE(summary.out.contains("3 of 4 files match")) << summary.out.toStdString();
    EXPECT_TRUE(summary.out.contains("2 other files skipped (*.jpg: 1, *.txt: 1)"))
        << summary.out.toStdString();
    // An unknown column for --find-in is a usage error, exit 2.
    EXPECT_EQ(testutil::run(cliPath(), {"scan", "--find", "x", "--find-in", "Nope", lib.dir.path()}).exitCode,
              2);

    // The two copies of one file share a title, a length and a size.
    const auto dups =
        testutil::run(cliPath(), {"scan", "--json", "--recursive", "--duplicates", lib.dir.path()});
    ASSERT_EQ(dups.exitCode, 0) << dups.err.toStdString();
    // The two identical MP3 copies must be grouped under both Title and File size, and a size
    // value must end in " KB".
    QStringList criteria;
    for (const QJsonObject& o : jsonLines(dups.out)) {
        criteria << o["criterion"].toString();
        if (o["criterion"].toString() == "File size") {
            EXPECT_TRUE(o["value"].toString().endsWith(" KB"));
        }
    }
    EXPECT_TRUE(criteria.contains("Title") && criteria.contains("File size"))
        << criteria.join(',').toStdString();
    const auto dupText = testutil::run(cliPath(), {"scan", "--recursive", "--duplicates", lib.dir.path()});
    EXPECT_TRUE(dupText.out.contains("groups of duplicates")) << dupText.out.toStdString();

    const auto skipped = testutil::run(cliPath(), {"scan", "--recursive", "--list-skipped", lib.dir.path()});
    EXPECT_EQ(skipped.exitCode, 0);
    // Each skipped file's full path appears on its own line, top-level readme.txt before
    // sub/cover.jpg, with nothing else printed.
    EXPECT_EQ(skipped.out, (root + "readme.txt\n" + root + "sub/cover.jpg\n").toUtf8());

    // A folder that is not there and a file given as a folder say which it is.
    const auto missing = testutil::run(cliPath(), {"scan", lib.dir.path("nowhere")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("no such folder")) << missing.err.toStdString();
    const auto file = testutil::run(cliPath(), {"scan", lib.dir.path("readme.txt")});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_TRUE(file.err.contains("a file, not a folder")) << file.err.toStdString();
}
