// The visible tree: find filter, group headers, removing records, duplicates, cell texts.

#include "FilelistSupport.h"
#include "filelist/FileTree.h"
#include "filelist/ListColumns.h"
#include "filelist/ListSort.h"

#include <QDateTime>
#include <gtest/gtest.h>

using filelisttest::record;

namespace {
// Four records appended at indices 0 to 3. The artists of 0 and 1 differ only in case, and so do
// the titles of 0 and 2. Record 1 holds "moon" in its COMMENT, record 3 holds it in its file name,
// and record 3 has no title.
TRecordList sample() {
    TRecordList list;
    list.Append(record("/m/Rock/one.mp3", {{"ARTIST", "Alpha"}, {"TITLE", "Song"}}));
    list.Append(
        record("/m/Rock/two.mp3", {{"ARTIST", "alpha"}, {"TITLE", "Other"}, {"COMMENT", "Blue moon"}}));
    list.Append(record("/m/Jazz/three.mp3", {{"ARTIST", "Beta"}, {"TITLE", "song"}}));
    list.Append(record("/m/Jazz/moonlight.mp3", {{"ARTIST", "Gamma"}}));
    return list;
}

// One entry per top-level node in tree order: the number of children it holds, which is a group's
// size when grouping is on.
QList<int> groupSizes(const TFileTree& tree) {
    QList<int> out;
    for (const TListNode& n : tree) out << int(n.Children.size());
    return out;
}
} // namespace

// The sample is searched in its append order with grouping off. "moon" shows 1 through "Blue moon"
// and 3 through "moonlight.mp3". "rock" shows nothing although 0 and 1 lie in /m/Rock, so only the
// file name of the path is matched. The empty text shows every record.
TEST(FileTree, FindMatchesFileNameOrAnyFieldIgnoringCase) {
    const TRecordList list = sample();
    struct Case {
        QString find;
        QList<int> shown;
    } cases[] = {
        {"", {0, 1, 2, 3}},     {"moon", {1, 3}}, // a comment, a file name
        {"ALPHA", {0, 1}},                        // field values, any case
        {"rock", {}},                             // the folder is not the file name
        {".MP3", {0, 1, 2, 3}}, {"nothing", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownIndices(UpdateFileList(list, c.find, false)), c.shown) << c.find.toStdString();
}

// Sorting by artist, ascending, with /m/ as the opened folder gives two, one, three, moonlight.
// The labels Alpha/alpha, Beta and Gamma become three headers of sizes 2, 1 and 1.
TEST(FileTree, GroupingStartsAHeaderPerRunOfEqualLabels) {
    TRecordList list = sample();
    int direction = 1;
    GroupFileList(list, lcArtist, direction, true, "/m/");
    const TFileTree grouped = UpdateFileList(list, {}, true);
    ASSERT_EQ(grouped.size(), 3u);
    EXPECT_TRUE(grouped[0].IsGroup());
    EXPECT_EQ(grouped[0].Grp.toUpper(), "ALPHA"); // "Alpha" and "alpha" share one header
    EXPECT_EQ(groupSizes(grouped), (QList<int>{2, 1, 1}));
    EXPECT_EQ(grouped[2].Grp, "Gamma");
    // Same order with grouping off.
    EXPECT_EQ(ShownIndices(UpdateFileList(list, {}, false)), ShownIndices(grouped));
    // "song" matches the TITLE "Song" of one.mp3 and "song" of three.mp3 regardless of case. With
    // grouping off each shown record is its own top-level node, so there are two nodes.
    const TFileTree flat = UpdateFileList(list, "song", false);
    EXPECT_EQ(flat.size(), 2u);

    // Regrouped by album while no record has an ALBUM. The album of position 0 is set after the
    // sort, so the labels are recomputed at every position; without re-sorting, the first header
    // follows position 0 and reads "X".
    GroupFileList(list, lcAlbum, direction, true, "/m/");
    list[0].SetField("ALBUM", "X");
    for (int i = 0; i < list.Count(); ++i) GenerateGroupingParams(list, i, lcAlbum, "/m/");
    const TFileTree albums = UpdateFileList(list, {}, true);
    EXPECT_EQ(albums.front().Grp, "X");
    EXPECT_FALSE(albums.front().Grp2.isEmpty());
}

// Removing positions 0 and 2 (two.mp3 and three.mp3) leaves one.mp3 and moonlight.mp3, renumbered
// 0 and 1. The returned 1 is the new position of moonlight.mp3, which followed the last removed
// position, 2.
TEST(FileTree, ReindexRemovesSelectedRecordsRenumbersAndDropsEmptyGroups) {
    TRecordList list = sample();
    int direction = 1;
    GroupFileList(list, lcArtist, direction, true, "/m/");
    // Order now: two(alpha, "Other") one(Alpha, "Song") three(Beta) moonlight(Gamma)
    TFileTree tree = UpdateFileList(list, {}, true);
    // Changes both the list and the tree in place; the given indices are list positions from
    // before the removal.
    const int next = ReindexFileList(list, tree, {0, 2});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(FileNamePart(list.At(0).Name), "one.mp3");
    EXPECT_EQ(FileNamePart(list.At(1).Name), "moonlight.mp3");
    EXPECT_EQ(tree.size(), 2u) << "Beta's header has no child left";
    EXPECT_EQ(ShownIndices(tree), (QList<int>{0, 1}));
    EXPECT_EQ(next, 1) << "the record after the last removed one";
    // The labels went with their records: the list rebuilds into the same headers.
    const TFileTree rebuilt = UpdateFileList(list, {}, true);
    ASSERT_EQ(rebuilt.size(), tree.size());
    for (size_t g = 0; g < tree.size(); ++g) EXPECT_EQ(rebuilt[g].Grp.toUpper(), tree[g].Grp.toUpper());
    // Removing the last shown record leaves nothing to follow.
    EXPECT_EQ(ReindexFileList(list, tree, {1}), -1);
    EXPECT_EQ(ShownIndices(tree), QList<int>{0});
}

// Criteria run in the order given, each adding its groups after those of the one before: by title,
// by length, by size. Lengths: a and b last 61000 and 61999 ms, and both show "01:01"; c, at 5000
// ms, stands alone; d and e both show "00:09". Sizes: a and c share 500, while d and e (900, 901)
// do not. "Intro" and "INTRO" match regardless of case, but the two empty titles form no group.
TEST(FileTree, DuplicatesByTitleLengthAndSize) {
    TRecordList list;
    auto r = [](const char* name, const char* title, qint64 time, qint64 size) {
        TMetaData m = record(name, {{"TITLE", QString::fromUtf8(title)}});
        m.Time = time;
        m.Size = size;
        return m;
    };
    list.Append(r("/m/a.mp3", "Intro", 61000, 500));
    list.Append(r("/m/b.mp3", "Other", 61999, 700));
    list.Append(r("/m/c.mp3", "INTRO", 5000, 500));
    list.Append(r("/m/d.mp3", "", 9000, 900));
    list.Append(r("/m/e.mp3", "", 9100, 901));
    // The placeholder f and the records g and h with size -1 end up in no group, although g and h
    // share a size.
    TMetaData placeholder;
    placeholder.Name = "/m/f.mp3";
    list.Append(placeholder);
    TMetaData missing = record("/m/g.mp3");
    missing.Size = -1;
    list.Append(missing);
    TMetaData missing2 = record("/m/h.mp3");
    missing2.Size = -1;
    list.Append(missing2);

    const TFileTree tree = FindDuplicates(list, {"T", "L", "S"});
    struct Expected {
        QString grp, grp2;
        QList<int> members;
    } expected[] = {
        {"T", "Intro", {0, 2}},
        {"L", "01:01", {0, 1}},
        {"L", "00:09", {3, 4}},
        {"S", "500 B", {0, 2}}, // sizes as the list shows them
    };
    ASSERT_EQ(tree.size(), std::size(expected));
    for (size_t g = 0; g < tree.size(); ++g) {
        EXPECT_EQ(tree[g].Grp, expected[g].grp);
        EXPECT_EQ(tree[g].Grp2, expected[g].grp2);
        QList<int> members;
        for (const TListNode& n : tree[g].Children) members << n.Index;
        EXPECT_EQ(members, expected[g].members) << g;
    }
    // With a stop flag already set and no criteria given, the result is an empty tree.
    std::atomic<bool> stopped{true};
    EXPECT_TRUE(FindDuplicates(list, {}, &stopped).empty());
    // Four groups over five files (a and c stand in two groups each).
    const TGroupCount count = CountGroups(tree);
    EXPECT_EQ(count.Groups, 4);
    EXPECT_EQ(count.Files, 5);
}

// Each case searches with only the listed columns shown and /m/ as the opened folder. "moon"
// always finds 3 by its file name. It finds 1 only when the comment column is shown, and 2 only
// when the album column is.
TEST(FileTree, FindInTheShownColumnsSearchesWhatTheyShow) {
    TRecordList list = sample();
    list[0].Time = 185000; // 03:05
    list[2].SetField("ALBUM", "Moon Album");
    struct Case {
        QString find;
        QList<int> columns;
        QList<int> shown;
    } cases[] = {
        // A hidden column's field is not searched; the file name always is.
        {"moon", {lcArtist, lcTitle}, {3}},
        {"moon", {lcArtist, lcComment}, {1, 3}},
        {"moon", {lcAlbum}, {2, 3}},
        // Texts only the list makes: a duration, the path below the opened folder.
        {"03:05", {lcLength}, {0}},
        {"03:05", {}, {}},
        {"jazz/", {lcPath}, {2, 3}},
        {"/m/", {lcPath}, {}},
    };
    for (const Case& c : cases) {
        // The path column's text is taken below the opened folder, so "jazz/" matches "Jazz/"
        // regardless of case, while "/m/" matches nothing.
        const TFindScope scope{c.columns, "/m/"};
        EXPECT_EQ(ShownIndices(UpdateFileList(list, c.find, false, scope)), c.shown) << c.find.toStdString();
    }
}

// Grouped by album, ascending: the two records without an album come first, then Abbey Road, Mix
// and Now 42. The part in brackets is the common artist, or ALBUMARTIST when set (Mix, despite its
// differing artists). Otherwise it is texts.Various when the artists differ, as One and Two do, or
// Solo and no artist.
TEST(FileTree, GroupHeadersReadWellWhenEmptyOrMixed) {
    TRecordList list;
    list.Append(record("/m/a1.mp3", {{"ALBUM", "Abbey Road"}, {"ARTIST", "The Beatles"}}));
    list.Append(record("/m/a2.mp3", {{"ALBUM", "Abbey Road"}, {"ARTIST", "The Beatles"}}));
    list.Append(record("/m/n1.mp3", {{"ALBUM", "Now 42"}, {"ARTIST", "One"}}));
    list.Append(record("/m/n2.mp3", {{"ALBUM", "Now 42"}, {"ARTIST", "Two"}}));
    list.Append(record("/m/c1.mp3", {{"ALBUM", "Mix"}, {"ARTIST", "One"}, {"ALBUMARTIST", "DJ"}}));
    list.Append(record("/m/c2.mp3", {{"ALBUM", "Mix"}, {"ARTIST", "Two"}, {"ALBUMARTIST", "DJ"}}));
    list.Append(record("/m/loose.mp3", {{"ARTIST", "Solo"}}));
    list.Append(record("/m/Sub/deep.mp3"));
    int direction = 1;
    GroupFileList(list, lcAlbum, direction, true, "/m/");
    TGroupTexts texts;
    texts.EmptyLabels = QStringList(33, QString());
    texts.EmptyLabels[lcAlbum] = "(no album)";
    texts.EmptyLabels[lcPath] = "(this folder)";
    texts.Various = "Various artists";
    QStringList headers;
    for (const TListNode& g : UpdateFileList(list, {}, true)) headers << GroupHeaderText(g, lcAlbum, texts);
    // Files without an album: one group, whose artists differ too.
    EXPECT_EQ(headers, QStringList({"(no album)  (Various artists)", "Abbey Road  (The Beatles)", "Mix  (DJ)",
                                    "Now 42  (Various artists)"}));

    GroupFileList(list, lcPath, direction, true, "/m/");
    headers.clear();
    for (const TListNode& g : UpdateFileList(list, {}, true)) headers << GroupHeaderText(g, lcPath, texts);
    EXPECT_EQ(headers, QStringList({"(this folder)", "Sub/"}));
    // A column without a stand-in keeps its empty label; the duplicates (no column) too.
    TListNode bare;
    EXPECT_EQ(GroupHeaderText(bare, lcGenre, texts), "");
    bare.Grp2 = "x";
    EXPECT_EQ(GroupHeaderText(bare, -1, texts), "  (x)");
}

// Worked values: TRACK 3 with TOTALTRACKS 12 gives "3/12", 65000 ms gives "01:05", Vbr "~"
// prefixes the bit rate and 2048 bytes gives "2 KB". A missing TITLE, a Date of 0 and the unknown
// column 99 each give a single space, not an empty string.
TEST(ListColumns, CellTextOfEachKindOfColumn) {
    TMetaData r = record("/music/Album/01 Song.flac", {{"ARTIST", "A"},
                                                       {"TRACK", "3"},
                                                       {"TOTALTRACKS", "12"},
                                                       {"DISC", "1"},
                                                       {"CONTENTGROUP", "G"},
                                                       {"SUBTITLE", "Sub"},
                                                       {"WWW", "http://x"},
                                                       {"REMIXEDBY", "R"}});
    r.Time = 65000;
    r.Bitrate = 256;
    r.Vbr = "~";
    r.Size = 2048;
    r.Samplerate = 44100;
    r.Tagver = "FLAC";
    r.Mode = "Stereo";
    r.Codec = "FLAC";
    r.Date = 0;
    const std::pair<int, QString> cases[] = {
        {lcFilename, "01 Song.flac"},
        {lcPath, "/music/Album/"},
        {lcArtist, "A"},
        {lcTitle, " "},
        {lcTrack, "3/12"},
        {lcDisc, "1"},
        {lcTag, "FLAC"},
        {lcName, "/music/Album/01 Song.flac"},
        {lcLength, "01:05"},
        {lcBitRate, "~256 kbps"},
        {lcFileSize, "2 KB"},
        {lcMode, "Stereo"},
        {lcSamplerate, "44100 Hz"},
        {lcKind, "FLAC"},
        {lcModified, " "},
        {lcGrouping, "G"},
        {lcDescription, "Sub"},
        {lcURL, "http://x"},
        {lcRemixedBy, "R"},
        {99, " "},
    };
    for (const auto& [column, text] : cases) EXPECT_EQ(CellText(r, column), text) << column;
    // A real date shows the time of day; the hour is accepted with or without a leading zero.
    r.Date = DateTimeToDays(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    const QString modified = CellText(r, lcModified);
    EXPECT_TRUE(modified.contains("5:06:07") || modified.contains("05:06:07")) << modified.toStdString();
}

// The path column drops the opened folder when the record lies below it. It gives a single space
// for a file in that folder itself and keeps the full path otherwise.
TEST(ListColumns, PathRelativeToTheOpenedFolderAndTypicalTexts) {
    const TMetaData r = record("/m/Jazz/Live/x.mp3");
    EXPECT_EQ(CellText(r, lcPath), "/m/Jazz/Live/");
    EXPECT_EQ(CellText(r, lcPath, "/m/"), "Jazz/Live/");
    EXPECT_EQ(CellText(r, lcPath, "/m/Jazz/Live/"), " ") << "a file of the opened folder itself";
    EXPECT_EQ(CellText(r, lcPath, "/other/"), "/m/Jazz/Live/");
    for (int c = 0; c < kColumnCount; ++c) {
        if (c == lcName) continue;
        EXPECT_GE(TypicalCellText(c).size(), 3) << c;
    }
    EXPECT_FALSE(TypicalCellText(lcModified).trimmed().isEmpty());
}

// Column 10 has an empty caption. ColumnFromText accepts a column number in range, a caption in
// any case, or an older spelling. "33", "-1", unknown words, the empty text and " . " all give -1,
// while both "49" and "cover" give 49.
TEST(ListColumns, CaptionsAndColumnLookup) {
    EXPECT_EQ(ColumnCaption(0), "File name");
    EXPECT_EQ(ColumnCaption(17), "Album artist");
    EXPECT_EQ(ColumnCaption(12), "Bit rate");
    EXPECT_EQ(ColumnCaption(10), "");
    EXPECT_EQ(ColumnCaption(kCoverColumn), "Cover");
    const std::pair<QString, int> lookups[] = {{"3", 3},
                                               {"title", 3},
                                               {"Album Artist", 17},
                                               {"orig.artist", 25},
                                               {"49", 49},
                                               {"cover", 49},
                                               {"33", -1},
                                               {"x", -1},
                                               {"", -1},
                                               {"-1", -1},
                                               // The spellings of earlier versions still name their columns.
                                               {"Filename", 0},
                                               {"BitRate", 12},
                                               {"FileSize", 13},
                                               {"samplerate", 15},
                                               {"TAG", 9},
                                               {"Orig.Artist", 25},
                                               {" . ", -1}};
    for (const auto& [text, column] : lookups) EXPECT_EQ(ColumnFromText(text), column) << text.toStdString();
}
