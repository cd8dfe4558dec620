// move, copy and trash, run as a user would.

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::jsonLines;

namespace {

// Makes the "music" and "target" folders and writes each file with its own name as content, so a
// later read shows which file ended up where; returns full paths in the order given.
QStringList makeFiles(const testutil::ScratchDir& dir, const QStringList& names) {
    QDir().mkpath(dir.path("music"));
    QDir().mkpath(dir.path("target"));
    QStringList paths;
    for (const QString& name : names) {
        testutil::writeFile(dir.path("music/" + name), name.toUtf8());
        paths << dir.path("music/" + name);
    }
    return paths;
}

} // namespace

TEST(CliFiles, MoveSkipsTakenNamesAndSaysSo) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    const QStringList files = makeFiles(dir, {"a.mp3", "b.mp3"});
    // This file already holds the name b.mp3 in the target, which forces a clash for the second
    // file.
    testutil::writeFile(dir.path("target/b.mp3"), "theirs");

    // A dry run changes nothing.
    auto r = testutil::run(cliPath(),
                           QStringList{"move", "--dry-run", "--json", "--to", dir.path("target")} + files);
    // Even a dry run exits 1, because one of the two files would be skipped.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[0]["status"].toString(), "would-move");
    EXPECT_EQ(objects[0]["target"].toString(), dir.path("target/a.mp3"));
    EXPECT_EQ(objects[1]["status"].toString(), "skipped");
    EXPECT_TRUE(objects[1]["message"].toString().contains("already exists"));
    // The dry run must leave the source in place.
    EXPECT_TRUE(QFile::exists(files[0]));

    r = testutil::run(cliPath(), QStringList{"move", "--to", dir.path("target")} + files);
    EXPECT_EQ(r.exitCode, 1);
    // In plain output stdout holds only the moved line; the skip and the summary go to stderr.
    EXPECT_EQ(QString::fromUtf8(r.out), "moved: " + files[0] + " -> " + dir.path("target/a.mp3") + "\n");
    EXPECT_TRUE(
        r.err.contains("skipped: A file named b.mp3 already exists in " + dir.path("target").toUtf8()))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("1 file moved, 1 skipped.")) << r.err.toStdString();
    // The clashing target keeps its content and b.mp3 stays in music.
    EXPECT_EQ(testutil::readFile(dir.path("target/b.mp3")), "theirs");
    EXPECT_EQ(testutil::readFile(files[1]), "b.mp3");

    // With --keep-both the clash is resolved by the free name "b (2).mp3" instead of a skip, so
    // the run exits 0.
    r = testutil::run(cliPath(), {"move", "--keep-both", "--json", "--to", dir.path("target"), files[1]});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0]["status"].toString(), "moved");
    EXPECT_EQ(objects[0]["target"].toString(), dir.path("target/b (2).mp3"));
    EXPECT_EQ(testutil::readFile(dir.path("target/b (2).mp3")), "b.mp3");

    // Undo takes back the last move only, and leaves the namesake that was never moved alone.
    ASSERT_FALSE(QFile::exists(files[1]));
    r = testutil::run(cliPath(), {"undo", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A single JSON line shows that only the last move was undone.
    EXPECT_EQ(jsonLines(r.out).size(), 1) << r.out.toStdString();
    EXPECT_EQ(testutil::readFile(files[1]), "b.mp3");
    EXPECT_EQ(testutil::readFile(dir.path("target/b.mp3")), "theirs");
}

TEST(CliFiles, CopyTrashAndBadInput) {
    testutil::ScratchDir dir;
    const QStringList files = makeFiles(dir, {"a.mp3", "b.mp3"});
    // One real file and one absent file: the run keeps going past the absent one and exits 1.
    auto r = testutil::run(
        cliPath(), {"copy", "--json", "--to", dir.path("target"), files[0], dir.path("music/gone.mp3")});
    EXPECT_EQ(r.exitCode, 1);
    auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[0]["status"].toString(), "copied");
    EXPECT_EQ(objects[1]["status"].toString(), "failed");
    // The failure message is the path followed by " no longer exists".
    EXPECT_EQ(objects[1]["message"].toString(), dir.path("music/gone.mp3") + " no longer exists");
    EXPECT_EQ(testutil::readFile(dir.path("target/a.mp3")), "a.mp3");
    // A copy leaves the source as it was.
    EXPECT_EQ(testutil::readFile(files[0]), "a.mp3");

    // The trash of a data folder that does not exist yet.
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path("home/data")));
    r = testutil::run(cliPath(), {"trash", "--json", files[1]});
    // Restored right after the run and before any ASSERT, so a failing check cannot leave the
    // environment changed.
    qputenv("XDG_DATA_HOME", old);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0]["status"].toString(), "trashed");
    EXPECT_EQ(objects[0]["target"].toString(), dir.path("home/data/Trash/files/b.mp3"));
    EXPECT_FALSE(QFile::exists(files[1]));

    // Each case is a usage error, expected to exit with 2 and print the given text.
    const struct {
        QStringList args;
        const char* says;
    } usage[] = {
        {{"move", files[0]}, "No target folder given"},
        {{"copy", "--to", dir.path("target")}, "No file given"},
        {{"trash"}, "No file given"},
        {{"move", "--bogus", files[0]}, "Unknown option"},
    };
    for (const auto& u : usage) {
        r = testutil::run(cliPath(), u.args);
        EXPECT_EQ(r.exitCode, 2) << u.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(u.says)) << r.err.toStdString();
    }
    // A target folder that does not exist is a failure while running (1), not a usage error, and
    // the file stays where it was.
    r = testutil::run(cliPath(), {"move", "--to", dir.path("nowhere"), files[0]});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("does not exist")) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(files[0]));
}
