// The generator's planning: sources, matching, "Leave", numbers and scripts, without disk.

#include "processing/Generator.h"
#include "processing/TextLines.h"

#include <gtest/gtest.h>

namespace {
// Builds a readable record: Placeholder is off and Size is positive, while a negative Size is what
// UnreadableFileIsMarked uses to get a failed row. Extra fields are set in the order given, so a
// test can seed values that Leave or a script must keep or change.
TMetaData record(const QString& path, QList<QPair<QString, QString>> fields = {}) {
    TMetaData r;
    r.Name = path;
    r.Placeholder = false;
    r.Size = 1000;
    r.Kind = QStringLiteral("mp3");
    for (const auto& [k, v] : fields) r.SetField(k, v);
    return r;
}

// Options hold only a pointer to a script set, so the set lives at namespace scope to outlive
// every generator built in this file; being empty, no script alters a matched value.
const TTransformSet kNoScripts;

// Sets up the mode that matches the pattern against the file's path, with no scripts.
TGeneratorOptions fileNameMode(const QString& pattern) {
    TGeneratorOptions o;
    o.Mode = TGeneratorMode::FileName;
    o.Pattern = pattern;
    o.Transforms = &kNoScripts;
    return o;
}

// Flattens a row's changes into one string in the order Plan recorded them, so a single comparison
// checks keys, values and order at once; two changes give "ARTIST=Band, TITLE=Song".
QString changesText(const TGeneratorRow& row) {
    QStringList parts;
    for (const TFieldChange& c : row.Changes) parts << c.Key + "=" + c.New;
    return parts.join(QStringLiteral(", "));
}
} // namespace

TEST(Generator, FileNameToTag) {
    struct Case {
        QString path;
        QString pattern;
        QString changes;
    };
    // The cases show how matching works. Slash and backslash both stand for a folder, and the
    // extension is dropped. The last placeholder takes the rest ("B - C"), and a name without the
    // separator goes to TITLE alone. Track "7" is padded to "07", and text inside angle brackets
    // becomes part of the value ("Disc 2"). Dots inside the name and a leading dot are kept.
    const QList<Case> cases = {
        {"/music/Band/Album/01 - Song.mp3", "%artist%\\%album%\\%track% - %title%",
         "ARTIST=Band, ALBUM=Album, TRACK=01, TITLE=Song"},
        {"/music/Band/Album/01 - Song.mp3", "%artist%/%album%/%track% - %title%",
         "ARTIST=Band, ALBUM=Album, TRACK=01, TITLE=Song"},
        {"/music/Band/Album/01 - Song.mp3", "%track% - %title%", "TRACK=01, TITLE=Song"},
        {"/music/Band/Album/7 - Song.mp3", "%track% - %title%", "TRACK=07, TITLE=Song"},
        {"/music/A - B - C.flac", "%artist% - %title%", "ARTIST=A, TITLE=B - C"},
        {"/music/NoSeparator.ogg", "%artist% - %title%", "TITLE=NoSeparator"},
        {"/music/Band - 2 - Song.mp3", "%artist% - <Disc %disc%> - %title%",
         "ARTIST=Band, DISC=Disc 2, TITLE=Song"},
        {"/music/x.y.z.mp3", "%title%", "TITLE=x.y.z"},
        {"/music/.hidden", "%title%", "TITLE=.hidden"},
        // Computed names can be matched but are not stored.
        {"/music/A - B.mp3", "%_filename% - %title%", "TITLE=B"},
        // More folders asked for than the path has: the ones there are.
        {"/x.mp3", "%a%/%b%/%c%/%title%", "TITLE=x"},
    };
    // A new generator per case, because the pattern reaches it only through the options given to
    // the constructor.
    for (const Case& c : cases) {
        const TGenerator g(fileNameMode(c.pattern));
        // The streamed path and pattern name the case that failed.
        EXPECT_EQ(changesText(g.Plan(record(c.path), 1)), c.changes)
            << c.path.toStdString() << " " << c.pattern.toStdString();
    }
}

// PathTail keeps one folder for each separator in the pattern, counting slash and backslash alike,
// and joins them with "/": none gives "01 - x", one gives "c/01 - x", two give "b/c/01 - x".
TEST(Generator, PathTailKeepsOneFolderPerSeparator) {
    EXPECT_EQ(PathTail("/a/b/c/01 - x.mp3", "%track% - %title%"), "01 - x");
    EXPECT_EQ(PathTail("/a/b/c/01 - x.mp3", "%album%\\%title%"), "c/01 - x");
    EXPECT_EQ(PathTail("/a/b/c/01 - x.mp3", "%a%/%b%\\%title%"), "b/c/01 - x");
}

// With Leave on, a produced field the record already has (TITLE) keeps its old value and is left
// out of the changes, while ARTIST, which the record lacks, is still set.
TEST(Generator, LeaveKeepsFieldsThatHaveAValue) {
    const TMetaData present =
        record("/m/Artist - New title.mp3", {{"TITLE", "Old title"}, {"ALBUM", "Kept"}});
    TGeneratorOptions o = fileNameMode("%artist% - %title%");
    o.Leave = true;
    TGeneratorRow row = TGenerator(o).Plan(present, 1);
    EXPECT_EQ(changesText(row), "ARTIST=Artist");
    EXPECT_EQ(row.Record.GetField("TITLE"), "Old title");
    // With Leave off, the same plan also overwrites TITLE, and the change list grows to two
    // entries.
    o.Leave = false;
    row = TGenerator(o).Plan(present, 1);
    EXPECT_EQ(changesText(row), "ARTIST=Artist, TITLE=New title");
    // Fields the pattern does not name stay, whatever the mode.
    EXPECT_EQ(row.Record.GetField("ALBUM"), "Kept");
}

// Mixer mode takes no text from the path: it matches MixSource against text built from the
// record's own fields and writes the captured values through MixDestination.
TEST(Generator, MixerSwapsSplitsAndJoins) {
    struct Case {
        QString source;
        QString destination;
        QString changes;
    };
    const TMetaData present =
        record("/m/x.mp3", {{"ARTIST", "The Band"}, {"TITLE", "The Song"}, {"COMMENT", "Live / 1999"}});
    // The first case swaps two fields through a "~" separator. The second splits "Live / 1999" on
    // " / ". The third joins two fields into COMMENT, keeping the literal space between them.
    const QList<Case> cases = {
        {"%artist%~%title%", "%title%~%artist%", "TITLE=The Band, ARTIST=The Song"},
        {"%comment%", "%album% / %year%", "ALBUM=Live, YEAR=1999"},
        {"%artist% %title%", "%comment%", "COMMENT=The Band The Song"},
        // A repeated placeholder joins its values with a space.
        {"%artist%|%title%", "%album%|%album%", "ALBUM=The Band The Song"},
    };
    // Options are rebuilt per case because each case has its own source and destination.
    for (const Case& c : cases) {
        TGeneratorOptions o;
        o.Mode = TGeneratorMode::Mixer;
        o.MixSource = c.source;
        o.MixDestination = c.destination;
        o.Transforms = &kNoScripts;
        EXPECT_EQ(changesText(TGenerator(o).Plan(present, 1)), c.changes) << c.destination.toStdString();
    }
}

// In text file mode the pattern is matched against o.Lines instead of the path. Skip drops the
// header, and the row number passed to Plan picks the line: row 1 gets "1;One" and row 2 gets
// "2;Two".
TEST(Generator, TextFileLinesGoToFilesInOrderAfterTheSkip) {
    TGeneratorOptions o;
    o.Mode = TGeneratorMode::TextFile;
    o.Pattern = "%track%;%title%";
    o.Lines = {"header", "1;One", "2;Two"};
    o.Skip = 1;
    o.Transforms = &kNoScripts;
    const TGenerator g(o);
    EXPECT_EQ(changesText(g.Plan(record("/a.mp3"), 1)), "TRACK=01, TITLE=One");
    EXPECT_EQ(changesText(g.Plan(record("/b.mp3"), 2)), "TRACK=02, TITLE=Two");
    // No line left: the file gets nothing and says why.
    const TGeneratorRow third = g.Plan(record("/c.mp3"), 3);
    // The row carries a Problem yet Failed stays false: a missing line is noted on the row but is
    // not a failure to read the file.
    EXPECT_TRUE(third.Changes.isEmpty());
    EXPECT_FALSE(third.Problem.isEmpty());
    EXPECT_FALSE(third.Failed);
    // The number passed to Warnings matters: 3 is more than the two lines left after the skip and
    // draws one warning, while 2 draws none.
    EXPECT_EQ(g.Warnings(3).size(), 1);
    EXPECT_TRUE(g.Warnings(2).isEmpty());
}

TEST(Generator, NumbersGetTheirDigitsOnlyWhenProduced) {
    // DiscFormat "%.3d" makes disc "2" into "002". The track gets two digits without any setting
    // ("7" to "07"), and "12" already has two.
    TGeneratorOptions o = fileNameMode("%disc%-%track%-%totaltracks%");
    o.DiscFormat = "%.3d";
    const TMetaData present = record("/m/2-7-12.mp3", {{"TOTALDISCS", "3"}});
    const TGeneratorRow row = TGenerator(o).Plan(present, 1);
    EXPECT_EQ(changesText(row), "DISC=002, TRACK=07, TOTALTRACKS=12");
    // A total the pattern did not produce is left as the file has it.
    EXPECT_EQ(row.Record.GetField("TOTALDISCS"), "3");
    // These values are left exactly as given: zero, a value with a slash, a negative number, and
    // any value when the format has no precision.
    EXPECT_EQ(FormatNumberValue("0", "%.2d"), "0");
    EXPECT_EQ(FormatNumberValue("3/12", "%.2d"), "3/12");
    EXPECT_EQ(FormatNumberValue("-4", "%.2d"), "-4");
    EXPECT_EQ(FormatNumberValue("5", "%d"), "5");
}

// Three scripts, each on its own target. One turns underscores into spaces in the file name before
// matching. One upper-cases the matched TITLE. One has an empty Find with an empty Replace on
// COMMENT, which replaces the whole value with nothing.
TEST(Generator, ScriptsActOnSourcesAndProducedFields) {
    TTransformScript underscores;
    underscores.Name = "u";
    underscores.Target = "--FILENAME";
    underscores.Enabled = true;
    underscores.ReplaceOn = true;
    // Rule fields run Find, Replace, case sensitive, whole words, as the Transforms tests use
    // them.
    underscores.Rules = {{"_", " ", false, false}};
    TTransformScript upperTitle;
    upperTitle.Name = "t";
    upperTitle.Target = "TITLE";
    upperTitle.Enabled = true;
    upperTitle.CaseOn = true;
    upperTitle.CaseMode = TCaseMode::Upper;
    TTransformScript blankComment;
    blankComment.Name = "c";
    blankComment.Target = "COMMENT";
    blankComment.Enabled = true;
    blankComment.ReplaceOn = true;
    blankComment.Rules = {{"", "", false, false}};
    const TTransformSet scripts({underscores, upperTitle, blankComment});
    TGeneratorOptions o = fileNameMode("%artist% - %title% (%comment%)");
    o.Transforms = &scripts;
    const TMetaData present =
        record("/m/The_Band_-_a_song_(note).mp3", {{"COMMENT", "old"}, {"ALBUM", "x_y"}});
    const TGeneratorRow row = TGenerator(o).Plan(present, 1);
    // Source is the text the pattern was matched against: the file name script has already run,
    // and the extension is gone.
    EXPECT_EQ(row.Source, "The Band - a song (note)");
    EXPECT_EQ(row.Record.GetField("TITLE"), "A SONG");
    // A script that empties a produced value removes the field.
    EXPECT_EQ(row.Record.GetIndexOf("COMMENT"), -1);
    // The change list still names COMMENT with an empty value, so the removal is visible there.
    EXPECT_EQ(changesText(row), "ARTIST=The Band, TITLE=A SONG, COMMENT=");
    // ALBUM keeps its underscore: the file name script acts only on "--FILENAME", not on tags.
    EXPECT_EQ(row.Record.GetField("ALBUM"), "x_y");
}

// The loop builds forty placeholders "%f0%;%f1%;…" and a matching "v0;v1;…" source. The
// constructor warns once and names the count in that warning.
TEST(Generator, PatternsTooLongOrEmptyAreWarnedAbout) {
    QString forty;
    for (int i = 0; i < 40; ++i) forty += QStringLiteral("%f%1%;").arg(i);
    QString source;
    for (int i = 0; i < 40; ++i) source += QStringLiteral("v%1;").arg(i);
    const TGenerator g(fileNameMode(forty));
    ASSERT_EQ(g.Warnings(1).size(), 1);
    EXPECT_TRUE(g.Warnings(1)[0].contains("40 placeholders"));
    // MatchSource matches a given string directly, and of the forty placeholders only 31 yield
    // keys.
    const TMetaData matched = g.MatchSource(source);
    EXPECT_EQ(matched.Keys().size(), 31);
    // A pattern with no placeholder at all also draws a warning.
    EXPECT_FALSE(TGenerator(fileNameMode("no placeholder")).Warnings(1).isEmpty());
}

// Size -1 makes Plan mark the row Failed and plan no change at all.
TEST(Generator, UnreadableFileIsMarked) {
    TMetaData gone = record("/nowhere.mp3");
    gone.Size = -1;
    const TGeneratorRow row = TGenerator(fileNameMode("%title%")).Plan(gone, 1);
    EXPECT_TRUE(row.Failed);
    EXPECT_TRUE(row.Changes.isEmpty());
}

// The cases cover a byte order mark for UTF-8 and for both UTF-16 orders, and a single-byte
// fallback reported as windows-1252. They also cover CR LF, lone CR and LF line ends. An inner
// empty line is kept, a final line end adds no empty line, and empty input gives no lines as
// UTF-8.
TEST(TextLines, EncodingsAndLineEnds) {
    struct Case {
        QByteArray bytes;
        QStringList lines;
        QString encoding;
    };
    // The explicit lengths on QByteArray keep the embedded zero bytes, which a plain literal would
    // cut off.
    const QList<Case> cases = {
        {"\xEF\xBB\xBF\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\r\nb\r\n", {"Кино", "b"}, "UTF-8 with BOM"},
        {QByteArray("\xFF\xFE"
                    "a\0\r\0\n\0\x1A\x04",
                    10),
         {"a", "К"},
         "UTF-16LE"},
        {QByteArray("\xFE\xFF\0a\0\n\0b", 8), {"a", "b"}, "UTF-16BE"},
        {"caf\xE9\rna\xEFve", {"café", "naïve"}, "windows-1252"},
        {"plain\n\nthird", {"plain", "", "third"}, "UTF-8"},
        {"", {}, "UTF-8"},
    };
    for (const Case& c : cases) {
        const TTextLines t = DecodeTextLines(c.bytes);
        EXPECT_TRUE(t.Ok()) << t.Problem.toStdString();
        EXPECT_EQ(t.Lines, c.lines) << c.encoding.toStdString();
        EXPECT_EQ(t.Encoding, c.encoding);
    }
    // A zero byte in input without a byte order mark makes it no text, so Ok() is false.
    EXPECT_FALSE(DecodeTextLines(QByteArray("ab\0cd", 5)).Ok());
    // UTF-16 that decodes to NUL characters is no text either.
    EXPECT_FALSE(DecodeTextLines(QByteArray("\xFF\xFE\0\0a\0", 6)).Ok());
}
