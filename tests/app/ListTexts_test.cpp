// Texts the window shows about its list, built from the English language file and plain
// data: scan outcomes, the find box, duplicates, group rows, title, About box, file details,
// and the column widths the font gives.

#include "app/ColumnWidths.h"
#include "app/FileDetails.h"
#include "app/Language.h"
#include "app/ListTexts.h"
#include "filelist/FolderScan.h"
#include "filelist/ListColumns.h"
#include "model/DisplayFormat.h"

#include "AppTestSupport.h"
#include "common/TestUtil.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// EXPECT is used rather than ASSERT because gtest's ASSERT needs a void function; a failed load is
// still reported, and the texts that follow come out empty.
TLanguage english() {
    TLanguage lang;
    EXPECT_TRUE(lang.load(shippedData("lang"), "English"));
    return lang;
}
} // namespace

TEST(ListTexts, WhatAScanMetSaysItPlainly) {
    const TLanguage lang = english();
    TScanReport report;
    const struct {
        TScanReport::TProblem problem;
        const char* text;
    } problems[] = {
        {TScanReport::TProblem::Missing, "The folder /m/Gone does not exist."},
        {TScanReport::TProblem::NotAFolder, "/m/Gone is a file, not a folder."},
        {TScanReport::TProblem::Unreadable, "The folder /m/Gone cannot be read: permission denied."},
    };
    // Each problem gives the same sentence in FolderProblemText and EmptyListText, with the
    // folder's trailing slash removed.
    for (const auto& p : problems) {
        report.Problem = p.problem;
        EXPECT_EQ(FolderProblemText(lang, report, "/m/Gone/"), p.text);
        EXPECT_EQ(EmptyListText(lang, report, "/m/Gone/"), p.text);
    }

    // Resetting the report clears the problem and the counts, so the steps below start from a
    // folder that was read without trouble.
    report = {};
    EXPECT_EQ(FolderProblemText(lang, report, "/m/"), "");
    EXPECT_EQ(ScanNoteText(lang, report), "");
    EXPECT_EQ(EmptyListText(lang, report, "/m/"), "No music files in this folder.");
    report.addSkipped("/m/cover.jpg");
    report.addSkipped("/m/back.JPG");
    report.addSkipped("/m/notes.txt");
    report.addSkipped("/m/.directory");
    // Skipped files are counted whatever their extension, a dot file included.
    EXPECT_EQ(ScanNoteText(lang, report), "4 other files skipped");
    EXPECT_EQ(EmptyListText(lang, report, "/m/"), "No music files in this folder.\n4 other files skipped");
    report.addUnreadable("/m/locked/");
    // Unreadable folders add a second clause after a comma; the count is not made singular.
    EXPECT_EQ(ScanNoteText(lang, report), "4 other files skipped, 1 folders could not be read");
    report.Found = 3;
    // Found decides here, not the number skipped: the four skipped files do not bring back the
    // empty-list text.
    EXPECT_EQ(EmptyListText(lang, report, "/m/"), "") << "a list with rows says nothing";

    // The kinds, most frequent first, then every name, then the folders.
    EXPECT_EQ(LeftOutText(lang, report),
              "These files are not music of a kind the program reads, so the list leaves them out:\n"
              "*.jpg: 2, (no extension): 1, *.txt: 1\n"
              "\n"
              "/m/cover.jpg\n/m/back.JPG\n/m/notes.txt\n/m/.directory\n"
              "\n"
              "These folders could not be read:\n/m/locked/");
    // Beyond the names kept, a count of the rest.
    TScanReport many;
    // This adds five more than kMaxNames files. Only kMaxNames names are kept; LeftOutText counts
    // the rest instead of listing them.
    for (int i = 0; i < TScanReport::kMaxNames + 5; ++i) many.addSkipped(QStringLiteral("/m/%1.txt").arg(i));
    EXPECT_EQ(many.SkippedNames.size(), TScanReport::kMaxNames);
    EXPECT_TRUE(LeftOutText(lang, many).endsWith("\n... and 5 more"));
}

TEST(ListTexts, FindDuplicatesGroupsTitleAndAbout) {
    const TLanguage lang = english();
    // FindCountText takes the number of matches first and then the total.
    EXPECT_EQ(FindCountText(lang, 12, 200), "12 of 200 files match");
    // The file name is named in the sentence's first part and not repeated in the list of shown
    // columns.
    EXPECT_EQ(FindScopeText(lang, {lcFilename, lcArtist, lcSamplerate, lcFileSize}),
              "Searches the file name and the columns shown: Artist, Sample rate, File size");
    // DuplicatesCountText takes the group count first and then the file count.
    EXPECT_EQ(DuplicatesCountText(lang, {3, 7}), "3 groups of duplicates (7 files)");

    const TGroupTexts groups = GroupTexts(lang);
    // EmptyLabels has one entry per column, indexed by the column constant; each is the group row
    // label used when a value in that column is empty.
    ASSERT_EQ(groups.EmptyLabels.size(), kColumnCount);
    EXPECT_EQ(groups.EmptyLabels[lcAlbum], "(no album)");
    EXPECT_EQ(groups.EmptyLabels[lcPath], "(this folder)");
    EXPECT_EQ(groups.EmptyLabels[lcGenre], "(no genre)");
    EXPECT_EQ(groups.EmptyLabels[lcAlbumArtist], "(no album artist)");
    EXPECT_EQ(groups.Various, "Various artists");

    // Consistent captions: two words where there are two, no run-together or shouted ones.
    const QStringList captions = ColumnCaptions(lang);
    EXPECT_EQ(captions[lcBitRate], "Bit rate");
    EXPECT_EQ(captions[lcFileSize], "File size");
    EXPECT_EQ(captions[lcSamplerate], "Sample rate");
    EXPECT_EQ(captions[lcOrigArtist], "Orig. artist");
    EXPECT_EQ(captions[lcFilename], "File name");
    for (int c = 0; c < kColumnCount; ++c) {
        // lcName's caption is not checked here.
        if (c == lcName) continue;
        const QString& caption = captions[c];
        EXPECT_FALSE(caption.isEmpty()) << c;
        // Only the first letter is a capital, but for abbreviations (BPM, ISRC, URL).
        if (caption.size() > 4) {
            EXPECT_EQ(caption.mid(1), caption.mid(1).toLower()) << caption.toStdString();
        }
        // ColumnCaption holds the built-in caption; comparing it case-sensitively with the English
        // file keeps the two sources identical.
        EXPECT_EQ(caption.compare(ColumnCaption(c), Qt::CaseSensitive), 0)
            << "built-in and English agree: " << c;
    }

    const struct {
        QString folder, home, title;
    } titles[] = {
        {"/home/me/Music/Jazz/", "/home/me", "~/Music/Jazz — Vellumtone"},
        {"/home/me/", "/home/me/", "~ — Vellumtone"},
        {"/home/meier/x/", "/home/me", "/home/meier/x — Vellumtone"},
        {"/srv/music/", "/home/me", "/srv/music — Vellumtone"},
        {"/", "/", "/ — Vellumtone"},
        {"", "/home/me", "Vellumtone"},
    };
    // The folder is shortened to ~ only when home is a whole path prefix, so /home/meier is not
    // under /home/me. A home with or without a trailing slash works, the folder loses its trailing
    // slash except for the root, and with no folder only the program's name remains.
    for (const auto& t : titles) EXPECT_EQ(WindowTitle(t.folder, t.home), t.title) << t.folder.toStdString();

    // The About box says what the program is and which version; English carries no
    // translator's note.
    const QString about = AboutText(lang, "1.2.3");
    EXPECT_TRUE(about.contains("Vellumtone")) << about.toStdString();
    EXPECT_TRUE(about.contains("Version 1.2.3"));
    EXPECT_TRUE(about.contains("edits the tags of music files"));
    EXPECT_FALSE(about.contains("translate"));
    EXPECT_FALSE(about.contains("Translation"));
    // A translation names its author and says when its file is old.
    testutil::ScratchDir dir;
    // Copying English gives the Deutsch file a fallback for every text it lacks.
    QFile::copy(shippedData("lang/English.lng"), dir.path("English.lng"));
    ASSERT_TRUE(testutil::writeFile(
        dir.path("Deutsch.lng"), "[info]\nlang_local=Deutsch\nlang_version=520\nlang_author_name=Anna <b>\n"
                                 "[data]\ndlg_about_version=Version %s\n"));
    TLanguage german;
    ASSERT_TRUE(german.load(dir.path(), "Deutsch"));
    const QString translated = AboutText(german, "1.2.3");
    // The line joins the local label, the author name escaped for rich text, and the version label
    // for lang_version 520.
    EXPECT_TRUE(translated.contains("[ Deutsch ] Translation: Anna &lt;b&gt; — Outdated 5.0.520"))
        << translated.toStdString();
}

TEST(FileDetails, EveryFieldAndTheAudio) {
    const TLanguage lang = english();
    TMetaData r;
    r.Name = "/m/Album/01 - Song.flac";
    r.Placeholder = true;
    QList<TDetailSection> sections = FileDetails(lang, r);
    // A placeholder record has not been read, so it shows a single section whose two rows are the
    // file name and the path.
    ASSERT_EQ(sections.size(), 1) << "a file not read yet shows only where it is";
    EXPECT_EQ(sections[0].Rows.size(), 2);

    r.Placeholder = false;
    r.Size = 1234567;
    // Two ARTIST values are shown joined by "; ".
    r.SetValues("ARTIST", {"One", "Two"});
    r.SetField("TITLE", "Song");
    r.SetField("TRACK", "1");
    // TOTALTRACKS is merged into the Track row as "1/9" and gets no row of its own.
    r.SetField("TOTALTRACKS", "9");
    // The internal @COVER@ field is hidden; the Picture row shows PicParam instead.
    r.SetField("@COVER@", "391|front");
    r.PicParam = "391|front";
    r.SetField("MOOD", "calm");
    // Time is in milliseconds: 185000 ms is 185 s, shown as 03:05.
    r.Time = 185000;
    r.Bitrate = 900;
    r.Samplerate = 44100;
    r.Mode = "2 channels";
    r.Codec = "FLAC";
    r.Tagver = "vorbis";
    // Info holds lines separated by \r; the row with an empty label shows only the first of them.
    r.Info = "FLAC 16 bit\r44100 Hz";
    sections = FileDetails(lang, r);
    // The three sections are the file, its tags and its audio properties.
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].Title, "File");
    auto value = [&](int section, const QString& label) {
        for (const TDetailRow& row : sections[section].Rows)
            if (row.Label == label) return row.Value;
        return QString("<none>");
    };
    EXPECT_EQ(value(0, "File name"), "01 - Song.flac");
    EXPECT_EQ(value(0, "Path"), "/m/Album/");
    EXPECT_TRUE(value(0, "File size").startsWith(FormatSize(1234567))) << value(0, "File size").toStdString();
    EXPECT_EQ(value(0, "Tags"), "vorbis");
    EXPECT_EQ(value(1, "Artist"), "One; Two");
    EXPECT_EQ(value(1, "Title"), "Song");
    EXPECT_EQ(value(1, "Track"), "1/9");
    EXPECT_EQ(value(1, "TOTALTRACKS"), "<none>") << "the total goes with the number";
    EXPECT_EQ(value(1, "@COVER@"), "<none>");
    EXPECT_EQ(value(1, "Picture"), "391|front");
    EXPECT_EQ(value(1, "MOOD"), "calm") << "a field no column shows goes by its key";
    EXPECT_EQ(value(2, "Length"), "03:05");
    EXPECT_EQ(value(2, "Sample rate"), "44100 Hz");
    EXPECT_EQ(value(2, ""), "FLAC 16 bit");
}

TEST(ColumnWidths, TheWiderOfCaptionAndTypicalTextAndACapForFitting) {
    // A font of 7 pixels a character, a header of 8.
    TColumnMetrics metrics;
    // Cell text is measured at 7 pixels a character, and header captions at 8.
    metrics.CellWidth = [](const QString& text) { return int(text.size()) * 7; };
    metrics.CaptionWidth = [](const QString& text) { return int(text.size()) * 8; };
    metrics.CaptionExtra = 20;
    metrics.CellExtra = 10;
    // "Sample rate" (11 letters) needs more than "192000 Hz" (9).
    EXPECT_EQ(DefaultColumnWidth(lcSamplerate, "Sample rate", metrics), 11 * 8 + 20);
    // The typical file name needs more than its caption.
    EXPECT_EQ(DefaultColumnWidth(lcFilename, "File name", metrics),
              int(TypicalCellText(lcFilename).size()) * 7 + 10);
    // Every column fits its caption and its typical text.
    for (int c = 0; c < kColumnCount; ++c) {
        // DefaultColumnWidth takes the larger of caption width plus CaptionExtra and typical cell
        // text width plus CellExtra. "Caption" has 7 letters, so 7 × 8 + 20 = 76 is the least
        // width for every column.
        const int width = DefaultColumnWidth(c, "Caption", metrics);
        EXPECT_GE(width, 7 * 8 + 20) << c;
        EXPECT_GE(width, int(TypicalCellText(c).size()) * 7 + 10) << c;
    }

    const struct {
        int contents, defaultWidth, list, expected;
    } fits[] = {
        {80, 120, 1000, 80},    // narrower than its default: fitted
        {300, 120, 1000, 300},  // wider: fitted
        {3000, 120, 1000, 400}, // a long comment stops at 40% of the list
        {3000, 500, 1000, 500}, // ... or at its default, when that is more
        {3000, 120, 0, 120},    // no list yet
    };
    // FitColumnWidth returns the content width, capped at the larger of 40% of the list width and
    // the default. So 3000 against a list of 1000 gives 400, or 500 when the default is 500. A
    // list width of 0 returns the default unchanged.
    for (const auto& f : fits)
        EXPECT_EQ(FitColumnWidth(f.contents, f.defaultWidth, f.list), f.expected) << f.contents;
}
