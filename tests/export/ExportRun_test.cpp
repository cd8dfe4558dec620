/*
 * Runs export scripts through ParseExportScript, RunExport and PlanExport against small hand-built
 * track lists. The tests cover grouping with nested $select blocks, counters and totals, escaping
 * for each format, and encodings. They also check where output may go: paths outside the output
 * folder, music files, the script itself and links leading elsewhere are refused. TRun builds a
 * script from text, runs it in a scratch folder with a fixed "now" and reads back the first file
 * written. Cancels and failures are checked to leave existing files as they were.
 */
#include "common/TestUtil.h"
#include "export/ExportRun.h"
#include "model/NativeName.h"

#include "export/PrintQt.h"
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Builds a record with only a name, three tags, a length in milliseconds and a size in bytes; the
// defaults are 60 s and 1000 bytes.
TMetaData Track(const QString& path, const char* artist, const char* album, const char* title,
                qint64 ms = 60000, qint64 size = 1000) {
    TMetaData r;
    r.Name = path;
    r.SetField("ARTIST", U(artist));
    r.SetField("ALBUM", U(album));
    r.SetField("TITLE", U(title));
    r.Time = ms;
    r.Size = size;
    return r;
}

// Returns "<missing>" for a file that cannot be opened, so an absent output never matches an empty
// expectation.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Runs a script made from text in a scratch folder; the output is "out.txt" there unless the
// script names another file.
struct TRun {
    testutil::ScratchDir dir;
    TExportResult result;
    QString output;

    // Options come by value, so a caller's FileName or OutputFolder stays while WorkFolder and Now
    // are overwritten; the fixed Now makes %_NOW% print "NOW".
    QString Run(const QString& body, const std::vector<TMetaData>& records, TExportOptions options = {}) {
        QString text = body;
        // Only scripts that do not name their own output file get out.txt.
        if (!text.contains(QLatin1String("$file_name"))) text.prepend(QStringLiteral("$file_name out.txt\n"));
        const TExportScript script = ParseExportScript(text, QStringLiteral("test"));
        EXPECT_TRUE(script.IsValid()) << script.Error.toStdString();
        options.WorkFolder = dir.path();
        options.Now = QStringLiteral("NOW");
        result = RunExport(script, script.Settings, records, options);
        EXPECT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
        // output stays empty when nothing was written, and ReadAll then yields "<missing>".
        output = result.Files.isEmpty() ? QString() : result.Files.first();
        // Output lines end in CRLF; turning them into LF lets the expectations use plain "\n".
        return QString::fromUtf8(ReadAll(output)).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
};

// Zappa appears on two albums, and Abba is spelled in two letter cases, so grouping that ignores
// case finds two artists. The lengths add to 845,000 ms, shown as 00:14:05. Abba's two tracks make
// 415,000 ms (00:06:55) and Zappa's make 430,000 ms (00:07:10).
std::vector<TMetaData> TwoArtists() {
    return {
        Track("/m/b/1.mp3", "Zappa", "Hot Rats", "Peaches", 180000, 3000),
        Track("/m/a/1.mp3", "Abba", "Arrival", "Dancing Queen", 230000, 4000),
        Track("/m/b/2.mp3", "Zappa", "Apostrophe", "Cosmik Debris", 250000, 5000),
        Track("/m/a/2.mp3", "abba", "Arrival", "Money", 185000, 2000),
    };
}

TEST(ExportRun, GroupsNestingAndLimits) {
    struct TCase {
        const char* script;
        const char* expected;
    } cases[] = {
        // One block per distinct artist (case ignored), alphabetically, the first file of the
        // group in list order standing for it.
        {"$document_open\n$select %artist%\n%artist%:%title%\n$endselect\n",
         "Abba:Dancing Queen\nZappa:Peaches\n"},
        // The limit writes only the first groups.
        {"$document_open\n$select %artist%,1\n%artist%\n$endselect\n", "Abba\n"},
        // A nested block sees only the files of its parent's group.
        {"$document_open\n$select %artist%\n<%artist%>\n$select %album%\n %album% "
         "%_totalfiles%\n$endselect\n$endselect\n",
         "<Abba>\n Arrival 2\n<Zappa>\n Apostrophe 1\n Hot Rats 1\n"},
        // The limit of a nested block counts per parent group.
        {"$document_open\n$select %artist%\n$select %title%,1\n%title%\n$endselect\n$endselect\n",
         "Dancing Queen\nCosmik Debris\n"},
        // Counters: %_counter% and %_even_odd% per parent, %_gcounter% over the whole export,
        // %_uniqvalues% the groups of the block.
        {"$document_open\nhead %_gcounter%\n$select %artist%\n%_counter% %_even_odd% g%_gcounter% of "
         "%_uniqvalues%\n"
         "$select %album%\n  %_counter% %_even_odd% g%_gcounter% of "
         "%_uniqvalues%\n$endselect\n$endselect\nfoot %_gcounter%\n",
         "head 1\n01 odd g2 of 2\n  01 odd g3 of 1\n02 even g4 of 2\n  01 odd g5 of 2\n  02 even g6 of "
         "2\nfoot 7\n"},
        // Totals of the document and of a group.
        {"$document_open\n%_totalfiles% %_totallength% %_totalsize%\n$select %artist%\n%artist% "
         "%_totallength%\n$endselect\n",
         "4 00:14:05 14 KB\nAbba 00:06:55\nZappa 00:07:10\n"},
        // Export placeholders are found in any letter case.
        {"$document_open\n%_TotalFiles% %_NOW% [%_version%]\n", "4 NOW Vellumtone "},
    };
    // In the counter case %_gcounter% rises with every template pass across the whole export: head
    // 1, Abba g2, Arrival g3, Zappa g4, its two albums g5 and g6, then foot 7. Meanwhile
    // %_counter% restarts at 01 inside each artist.
    for (const TCase& c : cases) {
        TRun run;
        const QString text = run.Run(U(c.script), TwoArtists());
        // Only the start of the version line is fixed by the test, so that case is compared by
        // prefix.
        if (QByteArray(c.script).contains("version"))
            EXPECT_TRUE(text.startsWith(U(c.expected))) << text.toStdString();
        else
            EXPECT_EQ(text, U(c.expected)) << c.script;
    }
}

TEST(ExportRun, AnAbsoluteNameChoosesItsFolder) {
    // The folder ends before the first segment holding a placeholder; a %workpath% or relative
    // name chooses no folder.
    EXPECT_EQ(ChosenOutputFolder("/data/lists/%artist%/x.html"), "/data/lists/");
    EXPECT_EQ(ChosenOutputFolder("/data/lists/all.html"), "/data/lists/");
    EXPECT_EQ(ChosenOutputFolder("%workpath%all.html"), "");
    EXPECT_EQ(ChosenOutputFolder("lists/all.html"), "");
    // The user's name may make folders inside the folder it chose, but not leave it.
    testutil::ScratchDir dir;
    const QString lists = dir.path("lists");
    TRun run;
    TExportOptions chosen;
    // The ".." here is the user's own text, so lists/x/../x.txt collapses to lists/x.txt and stays
    // inside lists.
    chosen.FileName = lists + "/%artist%/../%artist%.txt";
    run.Run(QStringLiteral("$document_open\nx\n"), {Track("/m/1.mp3", "x", "", "")}, chosen);
    EXPECT_EQ(run.output, lists + "/x.txt");
    // A script's own name chooses no folder: a script is text anyone may hand around.
    const TExportScript script =
        ParseExportScript(QStringLiteral("$file_name %1/y.txt\n$document_open\nx\n").arg(lists));
    TExportOptions fromScript;
    fromScript.WorkFolder = dir.path("work");
    const TExportResult own =
        RunExport(script, script.Settings, {Track("/m/1.mp3", "x", "", "")}, fromScript);
    EXPECT_TRUE(own.Error.contains("outside the output folder")) << own.Error.toStdString();
    EXPECT_FALSE(QFile::exists(lists + "/y.txt"));
    TExportResult refused =
        RunExport(ParseExportScript("$document_open\nx\n"), {}, {Track("/m/1.mp3", "x", "", "")}, [&] {
            TExportOptions o;
            // Three ".." steps from lists/x climb out of lists, so even a name the user chose is
            // refused once it leaves its own folder.
            o.FileName = lists + "/%artist%/../../../x.txt";
            return o;
        }());
    EXPECT_TRUE(refused.Error.contains("outside the output folder")) << refused.Error.toStdString();
}

TEST(ExportRun, TotalLengthForms) {
    // Milliseconds are dropped, not rounded: 11,109,999 ms gives 03:05:09.
    EXPECT_EQ(FormatTotalLength((3 * 3600 + 5 * 60 + 9) * 1000LL + 999), "03:05:09");
    EXPECT_EQ(FormatTotalLength(0), "00:00:00");
    // Hours are not wrapped, so 123 hours print as 123.
    EXPECT_EQ(FormatTotalLength(123 * 3600 * 1000LL), "123:00:00");
}

TEST(ExportRun, NaturalAndTextOrderOfGroups) {
    std::vector<TMetaData> records{Track("/m/1.mp3", "Disc 10", "", ""), Track("/m/2.mp3", "Disc 9", "", "")};
    TRun natural;
    // Natural order compares digit runs as numbers, putting 9 before 10.
    EXPECT_EQ(natural.Run("$document_open\n$select %artist%\n%artist%\n$endselect\n", records),
              "Disc 9\nDisc 10\n");
    TExportOptions plain;
    plain.Natural = false;
    TRun text;
    EXPECT_EQ(text.Run("$document_open\n$select %artist%\n%artist%\n$endselect\n", records, plain),
              "Disc 10\nDisc 9\n");
}

TEST(ExportRun, EscapingPerFormat) {
    // One record whose path, artist, album and title hold &, <, >, both kinds of quote, a comma
    // and a newline.
    std::vector<TMetaData> records{
        Track("/m/Rock & Roll/1 <Live>.mp3", "Rock & Roll <Live>", "\"Q\" 'A'", "a,b\nc")};
    struct TCase {
        const char* escape;
        const char* expected;
    } cases[] = {
        {"html", "Rock &amp; Roll &lt;Live&gt;|&quot;Q&quot; &#039;A&#039;|a,b\nc|/m/Rock &amp; Roll/1 "
                 "&lt;Live&gt;.mp3\n"},
        {"xml", "Rock &amp; Roll &lt;Live&gt;|&quot;Q&quot; &#039;A&#039;|a,b&#10;c|/m/Rock &amp; Roll/1 "
                "&lt;Live&gt;.mp3\n"},
        {"csv", "Rock & Roll <Live>|\"\"Q\"\" 'A'|a,b\nc|/m/Rock & Roll/1 <Live>.mp3\n"},
        {"none", "Rock & Roll <Live>|\"Q\" 'A'|a,b\nc|/m/Rock & Roll/1 <Live>.mp3\n"},
    };
    // HTML and XML escape the same five characters, and XML also writes the newline as &#10;. CSV
    // only doubles the double quotes, and none copies values as they are. The file path is escaped
    // like any tag value.
    for (const TCase& c : cases) {
        TRun run;
        // The template's own text is never escaped.
        EXPECT_EQ(run.Run(QStringLiteral(
                              "$file_escape %1\n$document_open\n%artist%|%album%|%title%|%fullfilenameext%\n")
                              .arg(QLatin1String(c.escape)),
                          records),
                  U(c.expected))
            << c.escape;
    }
}

// The output folder's own name contains '&'. The track path is made relative to that folder first,
// and only the remainder, "A & B/1.mp3", is escaped; escaping first would leave a prefix that no
// longer matches the folder.
TEST(ExportRun, RelativePathsAreComputedBeforeEscaping) {
    testutil::ScratchDir scratch;
    const QString folder = scratch.path("Rock & Roll");
    std::vector<TMetaData> records{Track(folder + "/A & B/1.mp3", "x", "y", "z")};
    TRun run;
    const QString text =
        run.Run(QStringLiteral("$file_name %1/list.html\n$file_ishtml 1\n$file_relativepaths 1\n"
                               "$document_open\n%fullfilenameext%\n")
                    .arg(folder),
                records, [&] {
                    TExportOptions o;
                    o.OutputFolder = folder;
                    return o;
                }());
    EXPECT_EQ(text, "A &amp; B/1.mp3\n");
}

// %filepath% in the name splits the export into one document per track folder, each with its own
// header, totals and footer.
TEST(ExportRun, OneCompleteDocumentPerFolder) {
    testutil::ScratchDir scratch;
    const QString a = scratch.path("a"), b = scratch.path("b");
    QDir().mkpath(a);
    QDir().mkpath(b);
    std::vector<TMetaData> records{Track(a + "/1.mp3", "A1", "", ""), Track(b + "/1.mp3", "B1", "", ""),
                                   Track(a + "/2.mp3", "A2", "", "")};
    const TExportScript script =
        ParseExportScript("$file_name %filepath%index.html\n$document_open\n<h>%_totalfiles%\n$select "
                          "%artist%\n%artist%\n$endselect\n</h>\n");
    TExportOptions options;
    options.WorkFolder = scratch.path();
    const TExportResult result = RunExport(script, script.Settings, records, options);
    ASSERT_TRUE(result.Ok()) << result.Error.toStdString();
    EXPECT_EQ(result.Files, (QStringList{a + "/index.html", b + "/index.html"}));
    // The header counts only that folder's files, 2 for a and 1 for b, and every line ends in
    // CRLF.
    EXPECT_EQ(ReadAll(a + "/index.html"), "<h>2\r\nA1\r\nA2\r\n</h>\r\n");
    EXPECT_EQ(ReadAll(b + "/index.html"), "<h>1\r\nB1\r\n</h>\r\n");
}

TEST(ExportRun, EncodingsAndByteOrderMarks) {
    std::vector<TMetaData> records{Track("/m/1.mp3", "Мумий Тролль", "", "")};
    struct TCase {
        const char* directives;
        QByteArray expected;
    } cases[] = {
        {"$file_encoding utf-8\n$file_writebom 0", U("Мумий Тролль\r\n").toUtf8()},
        {"$file_encoding UTF-8\n$file_writebom 1", "\xEF\xBB\xBF" + U("Мумий Тролль\r\n").toUtf8()},
        {"$file_encoding utf-16\n$file_writebom 0",
         QByteArray(reinterpret_cast<const char*>(U("Мумий Тролль\r\n").utf16()),
                    2 * U("Мумий Тролль\r\n").size())},
        {"$file_encoding utf-16\n$file_writebom 1",
         QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(U("Мумий Тролль\r\n").utf16()),
                                                2 * U("Мумий Тролль\r\n").size())},
        // The ANSI code page (windows-1252 by default) has no Cyrillic; no mark is written.
        {"$file_encoding ansi\n$file_writebom 1", "????? ??????\r\n"},
    };
    // Encoding names match in any letter case. UTF-16 output holds the text's 16-bit units as Qt
    // stores them, with FF FE in front when a mark is asked for. Code page 1252 cannot hold the
    // Cyrillic letters, so each becomes '?'.
    for (const TCase& c : cases) {
        TRun run;
        run.Run(U(c.directives) + "\n$document_open\n%artist%\n", records);
        EXPECT_EQ(ReadAll(run.output), c.expected) << c.directives;
        // Only the ANSI case, which loses characters, gives a warning, and just one.
        EXPECT_EQ(run.result.Warnings.size(), QByteArray(c.directives).contains("ansi") ? 1 : 0)
            << c.directives;
    }
}

TEST(ExportRun, RawFileNameBytesStayInPlainListsOnly) {
    // NameFromNative keeps a name byte that is not valid UTF-8.
    std::vector<TMetaData> records{Track(NameFromNative("/m/caf\xE9.mp3"), "", "", "")};
    TRun plain;
    plain.Run("$document_open\n%fullfilenameext%\n", records);
    // A plain list writes the original byte back unchanged.
    EXPECT_EQ(ReadAll(plain.output), "/m/caf\xE9.mp3\r\n");
    TRun xml;
    xml.Run("$file_escape xml\n$document_open\n%fullfilenameext%\n", records);
    // XML output holds the UTF-8 bytes of the Unicode replacement character in its place.
    EXPECT_EQ(ReadAll(xml.output), "/m/caf\xEF\xBF\xBD.mp3\r\n");
}

TEST(ExportRun, RefusesDangerousTargets) {
    testutil::ScratchDir scratch;
    const QString work = scratch.path("work");
    QDir().mkpath(work);
    // The music file and the script share the work folder, so the refusals must protect files that
    // sit beside the output.
    const QString music = scratch.copy(testutil::fixturePath("mp3_id3v23.mp3"), "work/song.mp3");
    const QByteArray before = ReadAll(music);
    QFile scriptFile(work + "/mine.tse");
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write("$file_name %workpath%mine.tse\n$document_open\nx\n");
    scriptFile.close();
    // The artist value holds "/" and "..", for the cases that put %artist% in the name.
    std::vector<TMetaData> records{Track(music, "Up/../..", "", "")};
    struct TCase {
        const char* fileName;
        const char* error;
    } cases[] = {
        {"../escape.txt", "is outside the output folder"},
        {"%workpath%%artist%/../../x.txt", "is outside the output folder"},
        {"/tmp/elsewhere.txt", "is outside the output folder"},
        {"%fullfilenameext%", "would overwrite a music file"},
        {"other.flac", "would overwrite a music file"},
        {"mine.tse", "would overwrite the export script"},
    };
    // Each entry is refused before any file is made. The cases are: climbing out with "..", a
    // value followed by literal ".." steps, an absolute path elsewhere, the music file's own path,
    // a name with a music extension even though no such file exists, and the script itself.
    for (const TCase& c : cases) {
        // The script is loaded afresh for each case.
        TExportScript script = LoadExportScript(work + "/mine.tse");
        ASSERT_TRUE(script.IsValid());
        TExportOptions options;
        options.WorkFolder = work;
        options.OutputFolder = work;
        options.FileName = U(c.fileName);
        const TExportResult result = RunExport(script, script.Settings, records, options);
        EXPECT_TRUE(result.Error.contains(U(c.error))) << c.fileName << ": " << result.Error.toStdString();
        EXPECT_TRUE(result.Files.isEmpty());
    }
    // A link named like a document that points at the music file or the script.
    ASSERT_EQ(::symlink(NativeName(music).constData(), NativeName(work + "/list.html").constData()), 0);
    ASSERT_EQ(
        ::symlink(NativeName(work + "/mine.tse").constData(), NativeName(work + "/list.txt").constData()), 0);
    for (const char* name : {"list.html", "list.txt"}) {
        TExportScript script = LoadExportScript(work + "/mine.tse");
        TExportOptions options;
        options.WorkFolder = work;
        options.FileName = U(name);
        const TExportResult result = RunExport(script, script.Settings, records, options);
        EXPECT_TRUE(result.Error.startsWith("Refused: ")) << name << ": " << result.Error.toStdString();
    }
    EXPECT_EQ(ReadAll(music), before);
    EXPECT_EQ(ReadAll(work + "/mine.tse"), "$file_name %workpath%mine.tse\n$document_open\nx\n");
    // The four entries are the music file, the script and the two links, so no refused run created
    // a file; QDir::System is included so the links are counted.
    EXPECT_EQ(QDir(work).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::System).size(), 4);
    // A value cannot climb: its "/" and ".." stay inside the name.
    TRun run;
    run.Run("$file_name %artist%.txt\n$document_open\nx\n", records);
    // Even with the artist "Up/../.." in the name, the output stays directly in the run's scratch
    // folder.
    EXPECT_TRUE(run.output.startsWith(run.dir.path() + "/")) << run.output.toStdString();
}

TEST(ExportRun, BadInputAndCancelKeepTheOldFile) {
    std::vector<TMetaData> records = TwoArtists();
    const TExportScript script =
        ParseExportScript("$file_name out.txt\n$document_open\n$select %title%\n%title%\n$endselect\n");
    {
        TExportOptions options;
        options.WorkFolder = "/tmp";
        // An empty track list is an error, not an empty document.
        EXPECT_EQ(RunExport(script, script.Settings, {}, options).Error, "No file to export");
        const TExportScript broken = ParseExportScript("$document_open\n$select %a%\n", "broken");
        // A parse error is reported with the script's name and the line it is on.
        EXPECT_TRUE(RunExport(broken, broken.Settings, records, options).Error.startsWith("broken: line 2"));
    }
    testutil::ScratchDir scratch;
    const QString out = scratch.path("out.txt");
    QFile old(out);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    TExportOptions options;
    options.WorkFolder = scratch.path();
    int calls = 0;
    // Returns true on the first call and false on the second, which cancels the run; total is the
    // four records.
    options.Progress = [&](int done, int total) {
        EXPECT_EQ(total, 4);
        EXPECT_LE(done, total);
        return ++calls < 2;
    };
    const TExportResult cancelled = RunExport(script, script.Settings, records, options);
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_TRUE(cancelled.Error.isEmpty());
    // The cancelled run reports no error and leaves the earlier out.txt as it was.
    EXPECT_EQ(ReadAll(out), "old content");
    // A new file is not left behind by a cancel either.
    options.FileName = "new.txt";
    calls = 0;
    EXPECT_TRUE(RunExport(script, script.Settings, records, options).Cancelled);
    EXPECT_FALSE(QFile::exists(scratch.path("new.txt")));

    // A folder that cannot be written: a clear error, nothing made.
    if (::geteuid() != 0) {
        const QString locked = scratch.path("locked");
        QDir().mkpath(locked);
        ::chmod(QFile::encodeName(locked).constData(), 0555);
        TExportOptions lockedOptions;
        lockedOptions.WorkFolder = locked;
        const TExportResult refused = RunExport(script, script.Settings, records, lockedOptions);
        EXPECT_TRUE(refused.Error.contains("Cannot create")) << refused.Error.toStdString();
        EXPECT_TRUE(refused.Error.contains("Permission denied")) << refused.Error.toStdString();
        ::chmod(QFile::encodeName(locked).constData(), 0755);
    }
    // A path where a folder is needed but a file is: a clear error too.
    TExportOptions blocked;
    blocked.WorkFolder = scratch.path();
    // out.txt is an existing file, so it cannot serve as the folder for inner.txt.
    blocked.FileName = "out.txt/inner.txt";
    const TExportResult refused = RunExport(script, script.Settings, records, blocked);
    EXPECT_FALSE(refused.Error.isEmpty());
    EXPECT_EQ(ReadAll(out), "old content");
}

TEST(ExportRun, TransformHookShapesTheOutputName) {
    TRun run;
    TExportOptions options;
    // The hook receives the whole path after the placeholders are filled, so here "abba" becomes
    // "ABBA".
    options.TransformFileName = [](const QString& path) { return QString(path).replace("abba", "ABBA"); };
    run.Run("$file_name %workpath%list-%artist%.txt\n$document_open\nx\n",
            {Track("/m/1.mp3", "abba", "", "")}, options);
    EXPECT_TRUE(run.output.endsWith("/list-ABBA.txt")) << run.output.toStdString();
}

} // namespace

// A value is one name: "a/b" makes no folder and ".." climbs nowhere; only that file's name
// changes, and the export runs.
TEST(ExportRun, ValuesInTheOutputNameAreCleanedOneByOne) {
    // A "/" in a value becomes ",", and a value that is just ".." becomes "_". A ".." among other
    // characters is kept as text, so "../../etc/passwd" gives ",..,etc,passwd".
    struct TCase {
        const char* artist;
        const char* name;
    } cases[] = {
        {"a/b", "a,b.txt"},
        {"..", "_.txt"},
        {"../../etc/passwd", ",..,etc,passwd.txt"},
    };
    for (const TCase& c : cases) {
        TRun run;
        run.Run("$file_name %workpath%%artist%.txt\n$document_open\nx\n",
                {Track("/m/1.mp3", c.artist, "", "")});
        ASSERT_EQ(run.result.Files.size(), 1) << c.artist;
        EXPECT_EQ(run.output, run.dir.path(U(c.name))) << c.artist;
        // No folder is created in the scratch folder for any of these values.
        EXPECT_EQ(QDir(run.dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{})
            << c.artist;
    }
}

// Where a write lands is judged with every link followed, and music by its content.
TEST(ExportRun, LinksAndMusicWithoutItsExtensionAreRefused) {
    testutil::ScratchDir scratch;
    const QString work = scratch.path("work");
    QDir().mkpath(work);
    QDir().mkpath(scratch.path("elsewhere"));
    // The outside file and folder sit beside work, so list.txt, sub and dangling.txt each lead out
    // of work through a link.
    const QString outside = scratch.path("elsewhere/victim.txt");
    ASSERT_TRUE(testutil::writeFile(outside, "keep"));
    ASSERT_EQ(::symlink(NativeName(outside).constData(), NativeName(work + "/list.txt").constData()), 0);
    ASSERT_EQ(
        ::symlink(NativeName(scratch.path("elsewhere")).constData(), NativeName(work + "/sub").constData()),
        0);
    // The dangling link points at a file that does not exist yet, so writing through it would
    // create that file outside work.
    ASSERT_EQ(::symlink(NativeName(scratch.path("elsewhere/new.txt")).constData(),
                        NativeName(work + "/dangling.txt").constData()),
              0);
    // A music file copied without an extension, so only its content shows it is music.
    const QString bare = scratch.copy(testutil::fixturePath("mp3_cbr.mp3"), "work/tune");
    const QByteArray bareBytes = ReadAll(bare);
    const TExportScript script = ParseExportScript("$document_open\nx\n");
    struct TCase {
        const char* name;
        const char* error;
    } cases[] = {
        {"list.txt", "is outside the output folder"},
        {"sub/x.txt", "is outside the output folder"},
        {"dangling.txt", "is outside the output folder"},
        {"tune", "would overwrite a music file"},
    };
    for (const TCase& c : cases) {
        TExportOptions options;
        options.WorkFolder = work;
        options.FileName = U(c.name);
        const TExportResult result =
            RunExport(script, script.Settings, {Track("/m/1.mp3", "x", "", "")}, options);
        EXPECT_TRUE(result.Error.contains(U(c.error))) << c.name << ": " << result.Error.toStdString();
        // PlanExport must give the same error and no paths, so a plan never accepts a target that
        // the run refuses.
        const TExportPlan plan =
            PlanExport(script, script.Settings, {Track("/m/1.mp3", "x", "", "")}, options);
        EXPECT_EQ(plan.Error, result.Error);
        EXPECT_TRUE(plan.Paths.isEmpty());
    }
    EXPECT_EQ(ReadAll(outside), "keep");
    EXPECT_EQ(ReadAll(bare), bareBytes);
    // elsewhere still holds only victim.txt, so the dangling link's target was never created.
    EXPECT_EQ(QDir(scratch.path("elsewhere")).entryList(QDir::Files), QStringList{"victim.txt"});
}
