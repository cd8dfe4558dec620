// rename and rename-folder on fixture copies: the preview changes nothing, the run moves the
// files (bytes unchanged) and undo brings every one back.

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;

TEST(CliRename, DryRunPrintsEachResultAndChangesNothing) {
    testutil::ScratchDir dir;
    // Two copies of one fixture carry the same tags, so both map to one target and the second row
    // is "taken".
    const QString first = dir.copy(fixturePath("mp3_id3v24.mp3"), "one.mp3");
    const QString twin = dir.copy(fixturePath("mp3_id3v24.mp3"), "two.mp3");
    const QString flac = dir.copy(fixturePath("flac.flac"), "three.flac");
    // This fixture leads to the "no-tags" status in row 4.
    const QString plain = dir.copy(fixturePath("mp3_cbr.mp3"), "plain.mp3");
    // one.cdg shares its stem with one.mp3, so it travels with it as a companion.
    ASSERT_TRUE(testutil::writeFile(dir.path("one.cdg"), "karaoke"));
    // A listing taken before the dry run, to show that nothing changed afterwards.
    const auto before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const auto r =
        testutil::run(cliPath(), {"rename", "--dry-run", "--json", "--pattern",
                                  "%artist% - %album%/%track% - %title%", first, twin, flac, plain});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString(); // two files are refused
    const QList<QJsonObject> rows = testutil::jsonLines(r.out);
    // Five rows: four music files plus one companion row, placed right after the file it follows.
    ASSERT_EQ(rows.size(), 5) << r.out.toStdString();
    // The "/" in the pattern makes a subfolder beside the files, named from artist and album.
    const QString album = dir.path("Test Artist - Test Album/");
    EXPECT_EQ(rows[0]["kind"].toString(), "file");
    EXPECT_EQ(rows[0]["old"].toString(), first);
    // %track% gives "03", and the Unicode title passes unchanged into the new name.
    EXPECT_EQ(rows[0]["new"].toString(), album + QString::fromUtf8("03 - Test Tone ✓ Ünicode.mp3"));
    EXPECT_EQ(rows[0]["status"].toString(), "ok");
    EXPECT_EQ(rows[1]["kind"].toString(), "companion");
    EXPECT_EQ(rows[1]["old"].toString(), dir.path("one.cdg"));
    EXPECT_EQ(rows[1]["new"].toString(), album + QString::fromUtf8("03 - Test Tone ✓ Ünicode.cdg"));
    // "parent" is the index of the row the companion belongs to: 0, the row for one.mp3.
    EXPECT_EQ(rows[1]["parent"].toInt(), 0);
    EXPECT_EQ(rows[2]["status"].toString(), "taken"); // the same tags as the first file
    EXPECT_EQ(rows[3]["status"].toString(), "ok");
    EXPECT_TRUE(rows[3]["new"].toString().startsWith(album + "03 - "));
    EXPECT_TRUE(rows[3]["new"].toString().endsWith(".flac"));
    EXPECT_EQ(rows[4]["status"].toString(), "no-tags");
    // The folder listing matches the snapshot, so the dry run created no folder and moved nothing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    // Text output shows each planned rename as "old -> new".
    const auto text = testutil::run(cliPath(), {"rename", "--dry-run", "--pattern", "%title%", flac});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_TRUE(text.out.contains(" -> ")) << text.out.toStdString();
}

TEST(CliRename, RefusesWhatItCannotDo) {
    testutil::ScratchDir dir;
    const QString file = dir.copy(fixturePath("mp3_id3v24.mp3"));
    // In order: no --pattern (twice), no --template, no file (twice), --trim 0, and --move-all
    // without --restructure; each must exit 2.
    for (const QStringList& args :
         {QStringList{"rename", "--dry-run", file}, QStringList{"rename", file},
          QStringList{"rename-folder", file}, QStringList{"rename-folder", "--template", "%album%"},
          QStringList{"rename", "--dry-run", "--pattern", "%title%"},
          QStringList{"rename", "--dry-run", "--pattern", "%title%", "--trim", "0", file},
          QStringList{"rename", "--dry-run", "--pattern", "%title%", "--move-all", file}})
        EXPECT_EQ(testutil::run(cliPath(), args).exitCode, 2) << args.join(' ').toStdString();
    // None of the refused commands may touch the file.
    EXPECT_TRUE(QFile::exists(file));
}

namespace {
// Returns empty bytes when the file cannot be opened, so an absent file compares equal only to
// empty content.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// A restructure under a destination carries the folder's other files, renames the companion,
// sends the emptied folder to the trash and refuses a taken name; undo puts everything back.
TEST(CliRename, RunMovesFilesAndUndoBringsThemBack) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    const testutil::ScopedEnv data("XDG_DATA_HOME", dir.path("data"));
    ASSERT_TRUE(QDir().mkpath(dir.path("in/old")));
    ASSERT_TRUE(QDir().mkpath(dir.path("in/other")));
    const QString first = dir.copy(fixturePath("mp3_id3v24.mp3"), "in/old/one.mp3");
    const QString flac = dir.copy(fixturePath("flac.flac"), "in/other/three.flac");
    ASSERT_TRUE(testutil::writeFile(dir.path("in/old/one.cdg"), "karaoke"));
    ASSERT_TRUE(testutil::writeFile(dir.path("in/old/cover.jpg"), "picture"));
    // A dot file stays behind in in/old and ends up in the trash with the folder, unlike
    // cover.jpg, which is carried.
    ASSERT_TRUE(testutil::writeFile(dir.path("in/old/.hidden"), "dot file"));
    const QByteArray mp3Bytes = contentOf(first);
    // The flac file's target is taken by a file that must stay as it is.
    const auto preview = testutil::run(cliPath(), {"rename", "--dry-run", "--json", "--pattern",
                                                   "%artist%/%album%/%track% - %title%", "--restructure",
                                                   dir.path("lib"), first, flac});
    const QList<QJsonObject> planned = testutil::jsonLines(preview.out);
    ASSERT_EQ(planned.size(), 3) << preview.out.toStdString(); // both files and the companion
    QString flacTarget;
    for (const QJsonObject& row : planned)
        if (row["old"].toString() == flac) flacTarget = row["new"].toString();
    ASSERT_FALSE(flacTarget.isEmpty());
    // Creates the planned folders and a stranger's file at the flac's target, so the real run
    // finds the name taken.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(flacTarget).path()));
    ASSERT_TRUE(testutil::writeFile(flacTarget, "someone else's file"));

    // --move-all carries the folder's other files, and --delete-empty disposes of the emptied
    // source folder.
    const auto r = testutil::run(cliPath(), {"rename", "--json", "--pattern",
                                             "%artist%/%album%/%track% - %title%", "--restructure",
                                             dir.path("lib"), "--move-all", "--delete-empty", first, flac});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString(); // the taken name
    const QList<QJsonObject> rows = testutil::jsonLines(r.out);
    const QString album = dir.path("lib/Test Artist/Test Album/");
    const QString moved = album + QString::fromUtf8("03 - Test Tone ✓ Ünicode.mp3");
    QHash<QString, QString> status;
    // Statuses are keyed by old path, so the checks do not depend on the order of the rows.
    for (const QJsonObject& row : rows) status[row["old"].toString()] = row["status"].toString();
    EXPECT_EQ(status[first], "done") << r.out.toStdString();
    EXPECT_EQ(status[dir.path("in/old/one.cdg")], "done");
    EXPECT_EQ(status[dir.path("in/old/cover.jpg")], "carried");
    // The folder counts as "removed" even with .hidden inside: it was sent to the trash whole.
    EXPECT_EQ(status[dir.path("in/old")], "removed");
    EXPECT_EQ(status[flac], "exists");
    EXPECT_EQ(contentOf(moved), mp3Bytes);
    EXPECT_EQ(contentOf(album + QString::fromUtf8("03 - Test Tone ✓ Ünicode.cdg")), "karaoke");
    EXPECT_EQ(contentOf(album + "cover.jpg"), "picture");
    EXPECT_FALSE(QFileInfo::exists(dir.path("in/old")));
    EXPECT_TRUE(QFileInfo::exists(dir.path("data/Trash/files/old/.hidden")));
    EXPECT_EQ(contentOf(flacTarget), "someone else's file");
    EXPECT_TRUE(QFile::exists(flac));

    // One undo brings back the song, its companion and the carried picture, and removes the moved
    // copy.
    const auto undo = testutil::run(cliPath(), {"undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err.toStdString();
    EXPECT_EQ(contentOf(first), mp3Bytes);
    EXPECT_EQ(contentOf(dir.path("in/old/one.cdg")), "karaoke");
    EXPECT_EQ(contentOf(dir.path("in/old/cover.jpg")), "picture");
    EXPECT_FALSE(QFileInfo::exists(moved));
    // Renames are undone once: the journal is empty afterwards.
    EXPECT_EQ(testutil::run(cliPath(), {"undo"}).exitCode, 1);
}

// Only the letter case changes: the file is renamed (through a temporary name where the disk
// ignores case), and nothing else appears in the folder.
TEST(CliRename, CaseOnlyRename) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    // The name differs from "Test Artist" only in letter case, so a plain compare of old and new
    // names would see no change.
    const QString file = dir.copy(fixturePath("mp3_id3v24.mp3"), "test artist.mp3");
    const auto r = testutil::run(cliPath(), {"rename", "--pattern", "%artist%", file});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Exactly one file remains, with the new case and no leftover temporary name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Test Artist.mp3"});
}

// rename-folder names the folder from the first file's tags, and undo names it back.
TEST(CliRename, FolderRenameAndUndo) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    ASSERT_TRUE(QDir().mkpath(dir.path("rip")));
    const QString file = dir.copy(fixturePath("mp3_id3v24.mp3"), "rip/one.mp3");
    const QString other = dir.copy(fixturePath("flac.flac"), "rip/two.flac");
    const auto dry = testutil::run(cliPath(), {"rename-folder", "--dry-run", "--json", "--template",
                                               "%artist% - %album% (%year%)", file, other});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    const QList<QJsonObject> rows = testutil::jsonLines(dry.out);
    ASSERT_EQ(rows.size(), 1) << dry.out.toStdString(); // one folder, decided by the first file
    const QString target = rows[0]["new"].toString();
    // Only the prefix is checked, because the year inside the parentheses depends on the fixture's
    // tags.
    EXPECT_TRUE(target.startsWith(dir.path("Test Artist - Test Album ("))) << target.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.path("rip")));

    const auto r =
        testutil::run(cliPath(), {"rename-folder", "--template", "%artist% - %album% (%year%)", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + "/one.mp3"));
    EXPECT_FALSE(QFileInfo::exists(dir.path("rip")));
    EXPECT_EQ(testutil::run(cliPath(), {"undo"}).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(dir.path("rip/two.flac")));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// The switched-on transform scripts apply to what the renamer makes: a field script to the
// values (ARTIST), a file-name script to the new name, an extension script to the extension.
TEST(CliRename, TransformScriptsApply) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    ASSERT_TRUE(QDir().mkpath(dir.path("scripts")));
    // Writes one transform script file: a name, a target field or pseudo-field, and one find and
    // replace pair.
    const auto script = [&](const char* name, const char* target, const char* find, const char* replace) {
        const QByteArray text = QByteArray("[proc0]\nname=") + name +
                                "\nactive=1\nact1=1\nact2=0\nact3=0\ns=0\nc=4\nt=" + target +
                                "\norder=0\n[func0]\n1=" + find + "\n2=" + replace + "\n3=0\n4=proc0\n5=0\n";
        ASSERT_TRUE(testutil::writeFile(dir.path(QStringLiteral("scripts/%1.tst").arg(name)), text));
    };
    // Traced: ARTIST "Test Artist" becomes "Probe Artist", while the album "Test Album" keeps
    // "Test" because only ARTIST is targeted.
    script("artist", "ARTIST", "Test", "Probe");
    // Then the name "Probe Artist Test Album" becomes "Probe Band Test Album"; getting this result
    // means the field script ran first.
    script("names", "--FILENAME", "Artist", "Band");
    // The extension mp3 becomes MP3, which gives "Probe Band Test Album.MP3".
    script("ext", "--FILEEXT", "mp3", "MP3");
    const QString file = dir.copy(fixturePath("mp3_id3v24.mp3"), "x.mp3");
    // The scripts are read from the folder given by --scripts-folder.
    const auto r = testutil::run(cliPath(), {"rename", "--dry-run", "--json", "--scripts-folder",
                                             dir.path("scripts"), "--pattern", "%artist% %album%", file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(testutil::jsonLines(r.out).value(0)["new"].toString(), dir.path("Probe Band Test Album.MP3"))
        << r.out.toStdString();
}
