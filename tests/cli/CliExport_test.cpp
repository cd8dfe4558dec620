// export and playlist, run as a user would.

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;
using testutil::jsonLines;

namespace {

// Returns the file's bytes, or the marker "<missing>" when it cannot be opened, so a check against
// expected content fails with readable output rather than an empty string.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(CliExport, ShippedScriptByNameWithJson) {
    testutil::ScratchDir dir;
    // The nested "sub" folder means b.ogg is found only if --recursive descends below the folder
    // given.
    QDir().mkpath(dir.path("music/sub"));
    const QString a = dir.copy(fixturePath("mp3_id3v1.mp3"), "music/a.mp3");
    const QString b = dir.copy(fixturePath("vorbis.ogg"), "music/sub/b.ogg");
    const QString out = dir.path("out/list.csv");
    const auto r = testutil::run(cliPath(), {"export", "--script", "CSV - Table", "--out", out, "--json",
                                             "--folder", dir.path("music"), "--recursive"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // With --json the run prints two objects: first one naming the output file, then a summary
    // with the script and the count exported.
    const auto objects = jsonLines(r.out);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_EQ(objects[0]["output"].toString(), out);
    EXPECT_EQ(objects[1]["script"].toString(), "csv - table");
    // A count of 2 includes b.ogg from the subfolder, which proves the recursion took place.
    EXPECT_EQ(objects[1]["exported"].toInt(), 2);
    EXPECT_FALSE(objects[1].contains("error"));
    const QByteArray csv = ReadAll(out);
    // The table opens with the UTF-8 byte order mark and then the quoted "Artist" header.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF\"Artist\"")) << csv.toStdString();
    EXPECT_TRUE(csv.contains("Test Artist")) << csv.toStdString();
    // Both songs appear by their full paths.
    EXPECT_TRUE(csv.contains(a.toUtf8()) && csv.contains(b.toUtf8())) << csv.toStdString();

    // --list shows the scripts and their structure.
    const auto list = testutil::run(cliPath(), {"export", "--list", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    bool found = false;
    // Each --list line is one script object; the loop checks the "structure" of only the matching
    // script.
    for (const QJsonObject& o : jsonLines(list.out))
        if (o["name"].toString() == "xml - albums list") {
            found = true;
            EXPECT_EQ(o["structure"].toArray().size(), 5);
        }
    EXPECT_TRUE(found) << list.out.toStdString();
}

TEST(CliExport, ScriptFileAndBadInput) {
    testutil::ScratchDir dir;
    const QString song = dir.copy(fixturePath("mp3_id3v1.mp3"), "a.mp3");
    QFile script(dir.path("mine.tse"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script opens with $file_name and $document_open, then a $select ... $endselect block
    // around one row built from %artist% and %_totalfiles%.
    script.write("$file_name %workpath%mine.txt\n$document_open\n$select "
                 "%artist%\n<%artist%|%_totalfiles%>\n$endselect\n");
    script.close();
    // The work folder of files named one by one is the current folder; --out decides here.
    const auto ok = testutil::run(cliPath(), {"export", "--script", dir.path("mine.tse"), "--out",
                                              dir.path("mine.txt"), song, dir.path("missing.mp3")});
    EXPECT_EQ(ok.exitCode, 1); // one input could not be read, the others are exported
    EXPECT_TRUE(ok.err.contains("missing.mp3")) << ok.err.toStdString();
    // Only the readable song counts, so %_totalfiles% gives 1, and the row ends in CRLF.
    EXPECT_EQ(ReadAll(dir.path("mine.txt")), "<Test Artist|1>\r\n");

    // Usage mistakes (unknown script, missing option, bad format) expect status 2; failures met
    // while running (landing on a music file, a folder that cannot be made) expect 1.
    struct TCase {
        QStringList args;
        int status;
        const char* message;
    } cases[] = {
        {{"export", "--script", "no such script", song}, 2, "no export script named"},
        {{"export", song}, 2, "give --script"},
        {{"export", "--script", "csv - table"}, 2, "give files or --folder"},
        {{"export", "--script", "csv - table", "--out", dir.path("a.mp3"), song},
         1,
         "would overwrite a music file"},
        {{"export", "--script", "csv - table", "--out", "/proc/none/x.csv", song}, 1, "Cannot create"},
        {{"playlist", "--out", dir.path("x"), "--format", "wpl", song}, 2, "--format takes m3u, m3u8 or pls"},
        {{"playlist", song}, 2, "give --out"},
    };
    for (const TCase& c : cases) {
        const auto r = testutil::run(cliPath(), c.args);
        // The command line and stderr go into the failure text, so a failing case names itself.
        EXPECT_EQ(r.exitCode, c.status) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.args.join(' ').toStdString() << "\n"
                                               << r.err.toStdString();
    }
    QFile broken(dir.path("broken.tse"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("$document_open\n$select %artist%\nrow\n");
    broken.close();
    const auto bad = testutil::run(cliPath(), {"export", "--script", dir.path("broken.tse"), song});
    // A broken script counts as a usage error (2) and stops the export before any output is
    // written.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("line 2: $select %artist% is not closed")) << bad.err.toStdString();
}

TEST(CliPlaylist, SaveAndReadBack) {
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("A"));
    QDir().mkpath(dir.path("B"));
    const QString a = dir.copy(fixturePath("mp3_id3v1.mp3"), "A/1.mp3");
    const QString b = dir.copy(fixturePath("vorbis.ogg"), "B/2.ogg");
    // b is given before a, and File1 in the result is b, so entries keep the order given rather
    // than being sorted.
    const auto saved =
        testutil::run(cliPath(), {"playlist", "--format", "pls", "--out", dir.path("A/mix"), "--json", b, a});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.toStdString();
    const auto objects = jsonLines(saved.out);
    ASSERT_EQ(objects.size(), 1);
    // "--out A/mix" has no extension, so the one matching --format is appended.
    EXPECT_EQ(objects[0]["output"].toString(), dir.path("A/mix.pls"));
    const QByteArray pls = ReadAll(dir.path("A/mix.pls"));
    // Entries are relative to the playlist's folder A: B/2.ogg becomes ../B/2.ogg and A/1.mp3
    // becomes 1.mp3.
    EXPECT_TRUE(pls.startsWith("[playlist]\nFile1=../B/2.ogg\n")) << pls.toStdString();
    // Each title is built from the tags as "Artist - Title".
    EXPECT_TRUE(pls.contains("File2=1.mp3\nTitle2=Test Artist - Test Tone\n")) << pls.toStdString();

    const auto read = testutil::run(cliPath(), {"playlist", "--read", dir.path("A/mix.pls")});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    // Reading resolves relative entries back to absolute paths and keeps the order they were saved
    // in.
    EXPECT_EQ(QString::fromUtf8(read.out), b + "\n" + a + "\n");

    // A playlist naming a missing file: the others are listed, the missing one reported.
    QFile::remove(b);
    const auto partial = testutil::run(cliPath(), {"playlist", "--read", dir.path("A/mix.pls"), "--json"});
    EXPECT_EQ(partial.exitCode, 1);
    const auto lines = jsonLines(partial.out);
    // The file still found is printed first, and the missing entry is reported after it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]["path"].toString(), a);
    EXPECT_EQ(lines[1]["missing"].toString(), "line 2: ../B/2.ogg (no such file)");
}

} // namespace
