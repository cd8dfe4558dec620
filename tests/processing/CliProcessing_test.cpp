// generate, transform and cue through the built vellumtone-cli, on copies of the fixtures.

#include "common/TestUtil.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;

namespace {
// The CLI's settings, scripts and undo journal live in the scratch folder.
class TIsolatedHome {
public:
    // Saves the current home variable, creates the folder and points the variable at it, so every
    // CLI run in the test uses the scratch folder.
    explicit TIsolatedHome(const QString& folder) : fOld(qgetenv("VELLUMTONE_HOME")) {
        QDir().mkpath(folder);
        qputenv("VELLUMTONE_HOME", QFile::encodeName(folder));
    }
    ~TIsolatedHome() {
        // The saved value is empty when the variable was unset, so it is unset again.
        if (fOld.isEmpty())
            qunsetenv("VELLUMTONE_HOME");
        else
            qputenv("VELLUMTONE_HOME", fOld);
    }

private:
    // The home variable's value from before construction, restored by the destructor.
    QByteArray fOld;
};

// Runs "read --json" and returns its "fields" object. A failed run is recorded as a test failure,
// and output that does not parse yields an empty object.
QJsonObject fieldsOf(const QString& path) {
    const auto r = testutil::run(cliPath(), {"read", "--json", path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out.trimmed()).object()["fields"].toObject();
}

// What mutagen reads for a few keys of a file ("easy" names), as "key=value" lines.
QString mutagenView(const QString& path) {
    // easy=True gives mutagen's common key names across formats. Several values are joined with
    // '/', and a file with no tags prints each key with an empty value.
    const auto m = testutil::python("import mutagen,sys\nf=mutagen.File(sys.argv[1],easy=True)\n"
                                    "for k in ('artist','title','album','tracknumber','albumartist'):\n"
                                    "    print(k+'='+'/'.join(f.tags.get(k,[])) if f.tags else k+'=')",
                                    {path});
    EXPECT_EQ(m.exitCode, 0) << m.err.toStdString();
    return QString::fromUtf8(m.out).trimmed();
}
} // namespace

// Previews, writes and then undoes the file-name pattern on an MP3 and a FLAC copy. Fields the
// pattern does not name keep the fixture's values.
TEST(CliGenerate, FileNameToTagWritesOnlyWhatItFoundAndCanBeUndone) {
    testutil::ScratchDir dir;
    const TIsolatedHome home(dir.path("home"));
    const QString mp3 = dir.copy(fixturePath("mp3_id3v24.mp3"), "New Artist - 05 - New Title.mp3");
    const QString flac = dir.copy(fixturePath("flac.flac"), "Other - 6 - Name.flac");
    const QByteArray before = testutil::readFile(mp3);

    // With --dry-run the file bytes must stay the same, and the JSON output gives one line per
    // file in argument order.
    const auto preview =
        testutil::run(cliPath(), {"generate", "--from-filename", "%artist% - %track% - %title%", "--dry-run",
                                  "--json", mp3, flac});
    ASSERT_EQ(preview.exitCode, 0) << preview.err.toStdString();
    EXPECT_EQ(testutil::readFile(mp3), before);
    const QList<QJsonObject> rows = testutil::jsonLines(preview.out);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["changes"].toObject()["TITLE"].toObject()["new"].toString(), "New Title");
    // The "6" in the FLAC name is stored as "06".
    EXPECT_EQ(rows[1]["changes"].toObject()["TRACK"].toObject()["new"].toString(), "06");
    EXPECT_FALSE(rows[0]["written"].toBool());
    // A preview leaves the undo journal alone: there is nothing to undo yet.
    EXPECT_NE(testutil::run(cliPath(), {"undo", "--dry-run"}).exitCode, 0);

    const auto run =
        testutil::run(cliPath(), {"generate", "--from-filename", "%artist% - %track% - %title%", mp3, flac});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    // ALBUM and COMMENT are not in the pattern, so they keep the fixture's values.
    QJsonObject f = fieldsOf(mp3);
    EXPECT_EQ(f["ARTIST"].toString(), "New Artist");
    EXPECT_EQ(f["TITLE"].toString(), "New Title");
    EXPECT_EQ(f["TRACK"].toString(), "05");
    EXPECT_EQ(f["ALBUM"].toString(), "Test Album");
    EXPECT_EQ(f["COMMENT"].toString(), "ID3v2.4 comment");
    EXPECT_EQ(fieldsOf(flac)["GENRE"].toString(), "Rock");
    // The mutagen cross-check runs only when mutagen is available.
    if (testutil::haveMutagen()) {
        const QString view = mutagenView(mp3);
        EXPECT_TRUE(view.contains("artist=New Artist")) << view.toStdString();
        EXPECT_TRUE(view.contains("title=New Title")) << view.toStdString();
        EXPECT_TRUE(view.contains("album=Test Album")) << view.toStdString();
        EXPECT_TRUE(mutagenView(flac).contains("title=Name"));
    }

    // Undo reverts the whole generate run. It reports the operation and its file count, and the
    // title returns to the fixture's original.
    const auto undo = testutil::run(cliPath(), {"undo"});
    ASSERT_EQ(undo.exitCode, 0) << undo.err.toStdString();
    EXPECT_TRUE(undo.out.contains("generate, 2 files")) << undo.out.toStdString();
    EXPECT_EQ(fieldsOf(mp3)["TITLE"].toString(), "Test Tone ✓ Ünicode");
}

// Lines of a text file are matched to files in order, after a skipped header. Then the mixer and
// --leave are run on one file.
TEST(CliGenerate, TextFileLinesMixerAndLeave) {
    testutil::ScratchDir dir;
    const TIsolatedHome home(dir.path("home"));
    const QString a = dir.copy(fixturePath("vorbis.ogg"), "a.ogg");
    const QString b = dir.copy(fixturePath("flac.flac"), "b.flac");
    const QString c = dir.copy(fixturePath("mp3_id3v24.mp3"), "c.mp3");
    const QString text = dir.path("list.txt");
    // ANSI (1252) bytes, a header to skip, and one line short.
    ASSERT_TRUE(testutil::writeFile(text, "track;title\r\n1;Caf\xE9\r\n2;Second\r\n"));
    const auto r = testutil::run(cliPath(), {"generate", "--from-text", text, "--pattern", "%track%;%title%",
                                             "--skip", "1", "--json", a, b, c});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("2 line(s) for 3 file(s)")) << r.err.toStdString();
    // The text is read as Windows-1252, so the byte after "Caf" becomes é.
    EXPECT_EQ(fieldsOf(a)["TITLE"].toString(), "Café");
    EXPECT_EQ(fieldsOf(b)["TITLE"].toString(), "Second");
    EXPECT_EQ(fieldsOf(b)["TRACK"].toString(), "02");
    EXPECT_EQ(fieldsOf(c)["TITLE"].toString(), "Test Tone ✓ Ünicode");

    // The mixer swaps artist and title; with --leave a field that has a value keeps it.
    const auto mix =
        testutil::run(cliPath(), {"generate", "--mix", "%artist%~%title%", "%title%~%artist%", a});
    ASSERT_EQ(mix.exitCode, 0) << mix.err.toStdString();
    EXPECT_EQ(fieldsOf(a)["ARTIST"].toString(), "Café");
    EXPECT_EQ(fieldsOf(a)["TITLE"].toString(), "Test Artist");
    // The file name "a" would fill ALBUM, but --leave keeps its existing value.
    const auto leave = testutil::run(cliPath(), {"generate", "--leave", "--from-filename", "%album%", a});
    ASSERT_EQ(leave.exitCode, 0);
    EXPECT_EQ(fieldsOf(a)["ALBUM"].toString(), "Test Album");
}

// Each refused input exits with code 2, and the MP3 must be byte-for-byte unchanged at the end.
TEST(CliGenerate, BadInputIsRefusedAndChangesNothing) {
    testutil::ScratchDir dir;
    const TIsolatedHome home(dir.path("home"));
    const QString mp3 = dir.copy(fixturePath("mp3_id3v24.mp3"), "a.mp3");
    const QByteArray before = testutil::readFile(mp3);
    const QString binary = dir.copy(fixturePath("cover.jpg"));
    // The JPEG fixture given as a text file is refused as "not a text file".
    auto r = testutil::run(cliPath(), {"generate", "--from-text", binary, mp3});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("not a text file")) << r.err.toStdString();
    r = testutil::run(cliPath(), {"generate", "--from-text", dir.path("missing.txt"), mp3});
    EXPECT_EQ(r.exitCode, 2);
    // --from-filename together with --mix is refused.
    r = testutil::run(cliPath(), {"generate", "--from-filename", "%a%", "--mix", "%b%", "%c%", mp3});
    EXPECT_EQ(r.exitCode, 2);
    r = testutil::run(cliPath(), {"generate", "--from-filename", "%a%", "--skip", "300", "--dry-run", mp3});
    EXPECT_EQ(r.exitCode, 0); // --skip belongs to text files only
    // Builds "%f0% %f1% ... %f39% ". Forty placeholders are accepted in a dry run, with a count
    // shown on stderr.
    QString forty;
    for (int i = 0; i < 40; ++i) forty += QStringLiteral("%f%1% ").arg(i);
    r = testutil::run(cliPath(), {"generate", "--from-filename", forty, "--dry-run", mp3});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("40 placeholders")) << r.err.toStdString();
    EXPECT_EQ(testutil::readFile(mp3), before);
}

// Lists the shipped scripts, runs one on a single --value, runs one on a file, and asks for a name
// that does not exist.
TEST(CliTransform, ListValueAndFiles) {
    testutil::ScratchDir dir;
    const TIsolatedHome home(dir.path("home"));
    const QString shipped = QStringLiteral(VELLUM_DATA_DIR "/scripts");
    // --list --json gives one JSON line per script in the folder. At least five are expected, the
    // first named "Underscores to spaces".
    auto r = testutil::run(cliPath(), {"transform", "--list", "--json", "--scripts-folder", shipped});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QJsonObject> scripts = testutil::jsonLines(r.out);
    ASSERT_GE(scripts.size(), 5);
    EXPECT_EQ(scripts[0]["name"].toString(), "Underscores to spaces");

    // The code page repair of the shipped Cyrillic script: Windows-1251 bytes read as 1252.
    r = testutil::run(cliPath(), {"transform", "--scripts-folder", shipped, "--script",
                                  "Cyrillic tags read as Latin-1", "--value", "Êèíî"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), "Кино");

    const QString mp3 = dir.copy(fixturePath("mp3_id3v24.mp3"), "a.mp3");
    // Sets a title containing "feat.", which the "featuring as FT" script rewrites to "ft."; ALBUM
    // must stay untouched.
    ASSERT_EQ(testutil::run(cliPath(), {"write", "--set", "TITLE=Song feat. Guest", mp3}).exitCode, 0);
    r = testutil::run(
        cliPath(), {"transform", "--scripts-folder", shipped, "--script", "featuring as FT", "--json", mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(fieldsOf(mp3)["TITLE"].toString(), "Song ft. Guest");
    EXPECT_EQ(fieldsOf(mp3)["ALBUM"].toString(), "Test Album");

    // An unknown script name exits with code 2.
    r = testutil::run(cliPath(), {"transform", "--scripts-folder", shipped, "--script", "No such", mp3});
    EXPECT_EQ(r.exitCode, 2);
}

// The sheet starts with a UTF-8 byte order mark. Its REM lines give genre and year, and the
// top-level PERFORMER and TITLE give album data for the three tracks. Only two files are passed,
// so track 3 is left over.
TEST(CliCue, SheetFillsFilesInOrder) {
    testutil::ScratchDir dir;
    const TIsolatedHome home(dir.path("home"));
    const QString a = dir.copy(fixturePath("mp3_id3v24.mp3"), "1.mp3");
    const QString b = dir.copy(fixturePath("vorbis.ogg"), "2.ogg");
    const QString sheet = dir.path("album.cue");
    ASSERT_TRUE(testutil::writeFile(sheet,
                                    "\xEF\xBB\xBFREM GENRE \"Jazz\"\r\nREM DATE 1999\r\n"
                                    "PERFORMER \"Kino\"\r\nTITLE \"Gruppa krovi\"\r\n"
                                    "FILE \"x.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"Первая\"\r\n"
                                    "    PERFORMER \"Kino\"\r\n  TRACK 02 AUDIO\r\n    TITLE \"Second\"\r\n"
                                    "    PERFORMER \"Guest\"\r\n  TRACK 03 AUDIO\r\n"
                                    "    PERFORMER \"Third\"\r\n"));
    const QByteArray before = testutil::readFile(a);
    // A dry run must leave the first file's bytes as they were.
    auto r = testutil::run(cliPath(), {"cue", sheet, "--dry-run", a, b});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(testutil::readFile(a), before);
    r = testutil::run(cliPath(), {"cue", sheet, a, b});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The first file gets track 1's title, the sheet's TITLE as album, and the genre and year from
    // the REM lines. COMMENT is not in the sheet and is kept.
    QJsonObject f = fieldsOf(a);
    EXPECT_EQ(f["TITLE"].toString(), "Первая");
    EXPECT_EQ(f["ALBUM"].toString(), "Gruppa krovi");
    EXPECT_EQ(f["GENRE"].toString(), "Jazz");
    EXPECT_EQ(f["YEAR"].toString(), "1999");
    EXPECT_EQ(f["COMMENT"].toString(), "ID3v2.4 comment");
    // The second file gets track 2's PERFORMER as artist and "02" as its track.
    f = fieldsOf(b);
    EXPECT_EQ(f["ARTIST"].toString(), "Guest");
    EXPECT_EQ(f["TRACK"].toString(), "02");
    if (testutil::haveMutagen()) {
        const QString view = mutagenView(b);
        EXPECT_TRUE(view.contains("title=Second")) << view.toStdString();
        // mutagen must see the top-level PERFORMER as the album artist of the second file.
        EXPECT_TRUE(view.contains("albumartist=Kino")) << view.toStdString();
        EXPECT_TRUE(mutagenView(a).contains("title=Первая"));
    }

    // A missing file is counted; the others are written.
    r = testutil::run(cliPath(), {"cue", sheet, dir.path("gone.mp3"), a});
    // A partly failed run exits with code 1 and reports how many files failed.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("1 file(s) failed")) << r.err.toStdString();

    // Repeats one track entry until the sheet passes 10 MiB. Such a sheet is refused as "too
    // large" with code 2.
    QByteArray big;
    while (big.size() < 10 * 1024 * 1024) big += "  TRACK 01 AUDIO\n    PERFORMER \"Someone\"\n";
    ASSERT_TRUE(testutil::writeFile(dir.path("big.cue"), big));
    const QByteArray now = testutil::readFile(a);
    r = testutil::run(cliPath(), {"cue", dir.path("big.cue"), a});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("too large")) << r.err.toStdString();
    // A JPEG given as the sheet is refused as well, and the first file still matches its bytes
    // from before both refused runs.
    r = testutil::run(cliPath(), {"cue", fixturePath("cover.jpg"), a});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(testutil::readFile(a), now);
}
