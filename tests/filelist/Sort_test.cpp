// Group labels, the group-first comparison per column, the fast sort against it, shuffle,
// the find filter, removing records and finding duplicates.

#include "FilelistSupport.h"
#include "filelist/FileTree.h"
#include "filelist/ListColumns.h"
#include "filelist/ListSort.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using filelisttest::record;

namespace {

// Records come back in list order as bare file names, so expected orders can be written without
// the shared "/m/" folder; two records both named "a.mp3" stay apart only by position.
QStringList fileNames(const TRecordList& list) {
    QStringList out;
    for (const TMetaData& r : list) out << FileNamePart(r.Name);
    return out;
}

// Takes the vector by value, so moving its records out leaves the caller's vector intact; append
// order becomes the scan order the sort starts from.
TRecordList listOf(std::vector<TMetaData> records) {
    TRecordList list;
    for (TMetaData& r : records) list.Append(std::move(r));
    return list;
}

// One pick in three is upper-cased and one in four gets a number from 0 to 11 appended, so case
// variants, digit suffixes and exact ties all turn up. The pool holds an empty word, so a result
// can be empty or digits only.
QString randomText(QRandomGenerator& g, const QStringList& pool) {
    QString s = pool[g.bounded(int(pool.size()))];
    if (g.bounded(3) == 0) s = s.toUpper();
    if (g.bounded(4) == 0) s += QString::number(g.bounded(12));
    return s;
}

// Records with many ties, case variants, digits and accents in every compared value.
TRecordList randomList(int n, quint32 seed) {
    // The generator is seeded, so every list, and so every failure, is the same on each run for a
    // given seed.
    QRandomGenerator g(seed);
    // Case pairs, an accented and a plain spelling, and "track 2" against "track 10" make natural
    // and plain name ordering disagree.
    const QStringList words = {"",      "alpha",   "Alpha",    "beta", "Émile",
                               "emile", "track 2", "track 10", "zz",   "Ä"};
    TRecordList list;
    for (int i = 0; i < n; ++i) {
        // Folder and file name are both random, so the path and file name columns get many equal
        // labels and need their tie-breaks.
        TMetaData r = record(QStringLiteral("/m/%1/%2.mp3").arg(randomText(g, words), randomText(g, words)));
        for (const char* key : {"ARTIST", "TITLE", "ALBUM", "ALBUMARTIST", "GENRE", "COMMENT", "COMPOSER",
                                "PUBLISHER", "ENCODEDBY", "COPYRIGHT", "ORIGARTIST", "CONTENTGROUP",
                                "LYRICIST", "REMIXEDBY", "CONDUCTOR", "SUBTITLE", "ISRC", "WWW"})
            r.SetField(QLatin1String(key), randomText(g, words));
        // One track in three is "x", a value that is not a number.
        r.SetField("TRACK", g.bounded(3) ? QString::number(g.bounded(15)) : QStringLiteral("x"));
        r.SetField("DISC", QString::number(g.bounded(3)));
        r.SetField("YEAR", QString::number(1999 + g.bounded(3)));
        // One BPM in four is empty; the rest read "N bpm" with N from 0 to 199, so the number must
        // be taken from the first word.
        r.SetField("BPM", g.bounded(4) ? QStringLiteral("%1 bpm").arg(g.bounded(200)) : QString());
        // Lengths are 0, 150000, 300000 or 450000 ms plus 0 to 2 ms: by the labels tested below
        // that gives Short, Normal and twice Long, with near-equal lengths inside each class.
        r.Time = g.bounded(4) * 150000 + g.bounded(3);
        // Bitrates are multiples of 64 from 0 to 448, so 128 and 192, the exact edges of the
        // Medium class, both occur.
        r.Bitrate = 64 * g.bounded(8);
        // Sizes of 0, 4, 8, 12 and 16 million bytes fall into Small, Medium, Medium, Large and
        // Large by the size labels tested below.
        r.Size = g.bounded(5) * 4000000;
        r.Samplerate = g.bounded(2) ? 44100 : 48000;
        r.Tagver = randomText(g, words);
        r.Mode = randomText(g, words);
        r.Codec = randomText(g, words);
        r.Date = 45000.0 + g.bounded(4) * 0.000002; // within half a second: equal
        // Half the records carry a picture value and half none, so the cover column sees both of
        // its labels.
        r.PicParam = g.bounded(2) ? QStringLiteral("391|front") : QString();
        list.Append(std::move(r));
    }
    return list;
}

} // namespace

// For every column and the cover column, in both directions and both name modes, no adjacent pair
// may compare greater after the sort, and the sorted multiset of names must match the one taken
// before.
TEST(ListSort, FastSortFollowsTheComparisonForEveryColumnAndDirection) {
    QList<int> columns;
    for (int c = 0; c < kColumnCount; ++c) columns << c;
    columns << kCoverColumn;
    for (bool natural : {true, false})
        for (int column : columns)
            for (int direction : {1, -1}) {
                // The seed changes with column, direction and name mode, so each combination sorts
                // a different list.
                TRecordList list = randomList(300, quint32(column * 7 + direction + 2 + natural));
                // Names are sorted before the sort runs, so comparing against them ignores order
                // and catches only records lost or duplicated.
                const QStringList before = [&] {
                    QStringList s;
                    for (const TMetaData& r : list) s << r.Name;
                    s.sort();
                    return s;
                }();
                // GroupFileList takes the direction by reference and can rewrite it, so a copy is
                // passed and the loop's own value is the one checked by CompareRecords.
                int d = direction;
                GroupFileList(list, column, d, natural, QStringLiteral("/m/"));
                int bad = 0;
                // Inversions are counted, not stopped at, so a failure reports how many adjacent
                // pairs are out of order.
                for (int i = 0; i + 1 < list.Count(); ++i)
                    if (CompareRecords(list, i, i + 1, column, direction, natural) > 0) ++bad;
                EXPECT_EQ(bad, 0) << "column " << column << " direction " << direction << " natural "
                                  << natural;
                QStringList after;
                for (const TMetaData& r : list) after << r.Name;
                after.sort();
                EXPECT_EQ(after, before);
            }
}

// Each case first sets the labels to "stale", so a column whose labels come out empty proves it
// overwrote them. The length, bitrate and size cases sit on both sides of each class edge, e.g.
// 59999 ms is Short and 60000 ms Normal.
TEST(ListSort, GroupLabelsPerColumn) {
    struct Case {
        int column;
        TMetaData r;
        QString grp, grp2;
    };
    // Each helper sets one value on an otherwise empty record, so only that value can decide the
    // label.
    auto withTime = [](qint64 t) {
        TMetaData r = record("/m/a.mp3");
        r.Time = t;
        return r;
    };
    auto withRate = [](int b) {
        TMetaData r = record("/m/a.mp3");
        r.Bitrate = b;
        return r;
    };
    auto withSize = [](qint64 s) {
        TMetaData r = record("/m/a.mp3");
        r.Size = s;
        return r;
    };
    TMetaData sr = record("/m/a.mp3");
    sr.Samplerate = 44100;
    TMetaData pic = record("/m/a.mp3");
    pic.PicParam = "391|front";
    TMetaData tagged = record("/m/a.mp3");
    tagged.Tagver = "id3v2.4";
    // The path label drops the root even when its case differs ("/M/Rock/Live/a.mp3" gives
    // "Rock/Live/"), and the album sub-label is the album artist when set, otherwise the artist.
    const Case cases[] = {
        {lcFilename, record("/m/7 Seas.mp3"), "0-9", ""},
        {lcFilename, record("/m/émile.mp3"), "É", ""},
        {lcPath, record("/M/Rock/Live/a.mp3"), "Rock/Live/", ""},
        {lcPath, record("/m/a.mp3"), "", ""},
        {lcArtist, record("/m/a.mp3", {{"ARTIST", "Band"}}), "Band", ""},
        {lcTitle, record("/m/a.mp3", {{"TITLE", "zebra"}}), "Z", ""},
        {lcTitle, record("/m/a.mp3", {{"TITLE", "9 Lives"}}), "0-9", ""},
        {lcTitle, record("/m/a.mp3"), "", ""},
        {lcAlbum, record("/m/a.mp3", {{"ALBUM", "X"}, {"ARTIST", "A"}}), "X", "A"},
        {lcAlbum, record("/m/a.mp3", {{"ALBUM", "X"}, {"ARTIST", "A"}, {"ALBUMARTIST", "AA"}}), "X", "AA"},
        {lcYear, record("/m/a.mp3", {{"YEAR", "2021"}}), "2021", ""},
        {lcTag, tagged, "id3v2.4", ""},
        {lcLength, withTime(59999), "Short", "less than minute"},
        {lcLength, withTime(60000), "Normal", "up to 5 min"},
        {lcLength, withTime(299999), "Normal", "up to 5 min"},
        {lcLength, withTime(300000), "Long", "up to 10 min"},
        {lcLength, withTime(600000), "Long", "up to 10 min"},
        {lcLength, withTime(600001), "Very long", "more than 10 min"},
        {lcBitRate, withRate(127), "Low", "less than 128kbps"},
        {lcBitRate, withRate(128), "Medium", "between 128kbps and 192kbps"},
        {lcBitRate, withRate(192), "Medium", "between 128kbps and 192kbps"},
        {lcBitRate, withRate(193), "High", "more than 192kbps"},
        {lcBitRate, withRate(385), "LossLess", "more than 192kbps"},
        {lcFileSize, withSize(999999), "Small", "less than 1 MB"},
        {lcFileSize, withSize(1000000), "Medium", "up to 10 MB"},
        {lcFileSize, withSize(10000000), "Medium", "up to 10 MB"},
        {lcFileSize, withSize(10000001), "Large", "more than 10 MB"},
        {lcSamplerate, sr, "44100 Hz", ""},
        {lcAlbumArtist, record("/m/a.mp3", {{"ARTIST", "A"}}), "A", ""},
        {lcDescription, record("/m/a.mp3", {{"SUBTITLE", "Live"}}), "Live", ""},
        {lcURL, record("/m/a.mp3", {{"WWW", "http://x"}}), "http://x", ""},
        {kCoverColumn, pic, "PICTURES", ""},
        {kCoverColumn, record("/m/a.mp3"), "[no pictures]", ""},
        {lcName, record("/m/a.mp3", {{"ARTIST", "A"}}), "", ""},
        {lcModified, record("/m/a.mp3"), "", ""},
    };
    for (const Case& c : cases) {
        // Each record is grouped alone at index 0, so the labels read back are its own.
        TRecordList list = listOf({c.r});
        list.SetGroupLabels(0, "stale", "stale");
        GenerateGroupingParams(list, 0, c.column, QStringLiteral("/m/"));
        EXPECT_EQ(list.GroupLabel(0), c.grp) << "column " << c.column << " " << c.r.Name.toStdString();
        EXPECT_EQ(list.SubLabel(0), c.grp2) << "column " << c.column;
    }
    TRecordList shuffled = listOf({record("/m/a.mp3")});
    // With an empty root the shuffle label is a number, expected between 0 and 99.
    GenerateGroupingParams(shuffled, 0, kShuffleColumn, {});
    const int n = shuffled.GroupLabel(0).toInt();
    EXPECT_TRUE(n >= 0 && n < 100) << shuffled.GroupLabel(0).toStdString();
}

// Each case lists records in scan order, sorts once and checks file names. Lengths 30000, 700000,
// 400000, 120000, 90000 and 310000 ms label as Short, Very long, Long, Normal, Normal and Long;
// labels sort as text (Long, Normal, Short, Very long), then length inside each, giving f, c, e,
// d, a, b.
TEST(ListSort, OrdersAndTieBreaks) {
    auto timed = [](const char* name, qint64 t) {
        TMetaData r = record(name);
        r.Time = t;
        return r;
    };
    struct Case {
        const char* what;
        int column;
        int direction;
        bool natural;
        std::vector<TMetaData> records;
        QStringList expected; // file names
    };
    // Album descending reverses only the albums: B before A, and inside B the record with no disc
    // comes first, then disc 1, then disc 2. Album artist descending puts both Z records first, b
    // (1980) before a (1990), because its album artist stands in for the artist and the year stays
    // ascending.
    const Case cases[] = {
        {"natural names",
         lcFilename,
         1,
         true,
         {record("/m/track10.mp3"), record("/m/track2.mp3"), record("/m/Track1.mp3")},
         {"Track1.mp3", "track2.mp3", "track10.mp3"}},
        {"plain names",
         lcFilename,
         1,
         false,
         {record("/m/track2.mp3"), record("/m/track10.mp3")},
         {"track10.mp3", "track2.mp3"}},
        {"titles compare as text, not naturally",
         lcTitle,
         1,
         true,
         {record("/m/a.mp3", {{"TITLE", "track 2"}}), record("/m/b.mp3", {{"TITLE", "track 10"}})},
         {"b.mp3", "a.mp3"}},
        {"folder labels as text, then file names",
         lcPath,
         1,
         true,
         {record("/m/cd2/b.mp3"), record("/m/cd10/a.mp3"), record("/m/cd2/a.mp3")},
         {"a.mp3", "a.mp3", "b.mp3"}},
        {"length classes by label, then length",
         lcLength,
         1,
         true,
         {timed("/m/a.mp3", 30000), timed("/m/b.mp3", 700000), timed("/m/c.mp3", 400000),
          timed("/m/d.mp3", 120000), timed("/m/e.mp3", 90000), timed("/m/f.mp3", 310000)},
         {"f.mp3", "c.mp3", "e.mp3", "d.mp3", "a.mp3", "b.mp3"}},
        {"album descending keeps the tracks in disc and track order",
         lcAlbum,
         -1,
         true,
         {record("/m/1.mp3", {{"ALBUM", "A"}, {"TRACK", "2"}}),
          record("/m/2.mp3", {{"ALBUM", "B"}, {"TRACK", "10"}}),
          record("/m/3.mp3", {{"ALBUM", "B"}, {"TRACK", "2"}, {"DISC", "1"}}),
          record("/m/4.mp3", {{"ALBUM", "B"}, {"TRACK", "1"}, {"DISC", "2"}}),
          record("/m/5.mp3", {{"ALBUM", "A"}, {"TRACK", "1"}})},
         {"2.mp3", "3.mp3", "4.mp3", "5.mp3", "1.mp3"}},
        {"bpm: first word as a number, empty after the numbers",
         lcBPM,
         1,
         true,
         {record("/m/a.mp3"), record("/m/b.mp3", {{"BPM", "128 bpm"}}), record("/m/c.mp3", {{"BPM", "90"}}),
          record("/m/d.mp3", {{"BPM", "fast"}, {"TITLE", "a"}})},
         {"c.mp3", "b.mp3", "a.mp3", "d.mp3"}},
        {"equal titles fall back to the path",
         lcTitle,
         -1,
         true,
         {record("/m/a.mp3", {{"TITLE", "Same"}}), record("/m/b.mp3", {{"TITLE", "same"}})},
         {"b.mp3", "a.mp3"}},
        {"artist ties by title",
         lcArtist,
         1,
         true,
         {record("/m/a.mp3", {{"ARTIST", "X"}, {"TITLE", "b"}}),
          record("/m/b.mp3", {{"ARTIST", "x"}, {"TITLE", "A"}})},
         {"b.mp3", "a.mp3"}},
        {"year by character codes",
         lcYear,
         1,
         true,
         {record("/m/a.mp3", {{"YEAR", "2021-05"}}), record("/m/b.mp3", {{"YEAR", "2021"}})},
         {"b.mp3", "a.mp3"}},
        {"track as a number, non-numbers 0",
         lcTrack,
         1,
         true,
         {record("/m/a.mp3", {{"TRACK", "10"}}), record("/m/b.mp3", {{"TRACK", "9"}}),
          record("/m/c.mp3", {{"TRACK", "x"}})},
         {"c.mp3", "b.mp3", "a.mp3"}},
        {"album artist falls back to artist, then year ascending",
         lcAlbumArtist,
         -1,
         true,
         {record("/m/a.mp3", {{"ARTIST", "Z"}, {"YEAR", "1990"}}),
          record("/m/b.mp3", {{"ALBUMARTIST", "Z"}, {"ARTIST", "A"}, {"YEAR", "1980"}}),
          record("/m/c.mp3", {{"ARTIST", "B"}})},
         {"b.mp3", "a.mp3", "c.mp3"}},
    };
    // A copy of the direction is passed, since the sort may rewrite the one it is given.
    for (const Case& c : cases) {
        TRecordList list = listOf(c.records);
        int d = c.direction;
        GroupFileList(list, c.column, d, c.natural, QStringLiteral("/m/"));
        EXPECT_EQ(fileNames(list), c.expected) << c.what;
    }
}

// The state holds column, direction and name mode. Clicking the sorted column flips the direction,
// -1 gives c, b, a and the next click a, b, c; clicking another column sorts it ascending, and
// titles 1, 2, 3 belong to c, b, a.
TEST(ListSort, HeaderClicksReverseOrSortAscendingAndZeroKeepsScanOrder) {
    TRecordList list = listOf({record("/m/b.mp3", {{"TITLE", "2"}}), record("/m/c.mp3", {{"TITLE", "1"}}),
                               record("/m/a.mp3", {{"TITLE", "3"}})});
    TSortState state{lcFilename, 0, true};
    // A stored direction of 0: the first grouping keeps the scan order, then ascending.
    GroupFileList(list, state.Column, state.Direction, state.Natural, "/m/");
    EXPECT_EQ(fileNames(list), (QStringList{"b.mp3", "c.mp3", "a.mp3"}));
    EXPECT_EQ(state.Direction, 1);
    HeaderClick(list, state, lcFilename, "/m/");
    EXPECT_EQ(state.Direction, -1);
    EXPECT_EQ(fileNames(list), (QStringList{"c.mp3", "b.mp3", "a.mp3"}));
    HeaderClick(list, state, lcFilename, "/m/");
    EXPECT_EQ(fileNames(list), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
    HeaderClick(list, state, lcTitle, "/m/");
    EXPECT_EQ(state.Column, lcTitle);
    EXPECT_EQ(state.Direction, 1);
    EXPECT_EQ(fileNames(list), (QStringList{"c.mp3", "b.mp3", "a.mp3"}));
    // Shuffle keeps the sort column and the set of records.
    HeaderClick(list, state, kShuffleColumn, "/m/");
    EXPECT_EQ(state.Column, lcTitle);
    QStringList names = fileNames(list);
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
}

// Only even indices count as shown; hidden records must keep their group labels and every shown
// record must end with an empty label.
TEST(ListSort, ShuffleFromTheHeaderMixesOnlyShownRecords) {
    TRecordList list = randomList(200, 3);
    TSortState state{lcTitle, 1, true};
    GroupFileList(list, state.Column, state.Direction, state.Natural, "/m/");
    QSet<int> shown;
    for (int i = 0; i < list.Count(); i += 2) shown.insert(i);
    // File names repeat in this list: a field of its own carries an identity through the shuffle.
    QHash<QString, QString> hiddenGroups;
    for (int i = 0; i < list.Count(); ++i) {
        list[i].SetField("IDENTITY", QString::number(i));
        if (!shown.contains(i)) hiddenGroups.insert(list.At(i).GetField("IDENTITY"), list.GroupLabel(i));
    }
    // The shown set is passed by pointer, so only those positions may be mixed and cleared.
    HeaderClick(list, state, kShuffleColumn, "/m/", &shown);
    int cleared = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const QString id = list.At(i).GetField("IDENTITY");
        if (hiddenGroups.contains(id))
            EXPECT_EQ(list.GroupLabel(i), hiddenGroups.value(id)) << list.At(i).Name.toStdString();
        else if (list.GroupLabel(i).isEmpty())
            ++cleared;
    }
    // A cleared count equal to the number shown means no shown record kept a label, given that
    // every hidden one kept its own.
    EXPECT_EQ(cleared, shown.size());
}

// Afterwards each record has a shuffle index from 0 to 99, empty labels, and indices that never
// fall along the list; with 500 records and 100 indices, equal indices must occur.
TEST(ListSort, ShuffleKeepsTheSetAndOrdersByIndex) {
    TRecordList list = randomList(500, 5);
    QStringList before;
    for (const TMetaData& r : list) before << r.Name;
    ShuffleFileList(list);
    QStringList after;
    for (int i = 0; i < list.Count(); ++i) {
        const TMetaData& r = list.At(i);
        after << r.Name;
        EXPECT_TRUE(list.ShuffleIndex(i) >= 0 && list.ShuffleIndex(i) < 100);
        EXPECT_TRUE(list.GroupLabel(i).isEmpty() && list.SubLabel(i).isEmpty());
        if (i > 0) {
            EXPECT_LE(list.ShuffleIndex(i - 1), list.ShuffleIndex(i));
        }
    }
    // The chance of 500 records keeping their order is negligible, so an unchanged order means no
    // shuffle took place.
    EXPECT_NE(after, before) << "500 records came out in the same order";
    before.sort();
    after.sort();
    EXPECT_EQ(after, before);
}

// Dates count in days, so 0.3/86400 is 0.3 s and 2.0/86400 is 2 s: a equals b, a is before c
// ascending and after it descending.
TEST(ListSort, DatesCloserThanHalfASecondAreEqual) {
    TMetaData a = record("/m/a.mp3"), b = record("/m/b.mp3"), c = record("/m/c.mp3");
    a.Date = 45000.5;
    b.Date = 45000.5 + 0.3 / 86400;
    c.Date = 45000.5 + 2.0 / 86400;
    const TRecordList list = listOf({a, b, c});
    EXPECT_EQ(CompareRecords(list, 0, 1, lcModified, 1, true), 0);
    EXPECT_LT(CompareRecords(list, 0, 2, lcModified, 1, true), 0);
    EXPECT_GT(CompareRecords(list, 0, 2, lcModified, -1, true), 0);
}

// Large lists go through the sorter's keys (collation ranks, ASCII weights merged with
// the collator's keys, natural-name tokens) rather than direct comparisons: they must
// agree with the comparison too, punctuation and accents mixed in.
TEST(ListSort, LargeListsFollowTheComparison) {
    // The word pool mixes punctuation, apostrophes, tildes, zero-padded digits and "Straße"
    // against "strasse", so keys that merge simple character weights with collation keys must
    // agree with the direct comparison.
    QRandomGenerator g(77);
    const QStringList words = {"",    "a-b",   "a b",    "a_b",     "(live)", "O'Neil", "zz!",
                               "Ä",   "émile", "Emile",  "x10",     "x9",     "x09",    "~tilde",
                               "a.b", "A,B",   "Straße", "strasse", "ab",     "track 2"};
    TRecordList list;
    // 3000 records make the large-list path run; the index modulo 40 repeats numeric suffixes in
    // names.
    for (int i = 0; i < 3000; ++i) {
        const auto pick = [&] {
            // Two words are joined so punctuation and accents land inside a value, not only at its
            // start.
            QString s = words[g.bounded(int(words.size()))] + words[g.bounded(int(words.size()))];
            if (g.bounded(3) == 0) s = s.toUpper();
            return s;
        };
        TMetaData r = record(QStringLiteral("/m/%1/%2 %3.mp3").arg(pick(), pick()).arg(i % 40));
        for (const char* key : {"ARTIST", "TITLE", "ALBUM", "GENRE", "YEAR"})
            r.SetField(QLatin1String(key), pick());
        r.SetField("TRACK", QString::number(g.bounded(5)));
        list.Append(std::move(r));
    }
    // The same list is sorted again and again, each sort starting from the last order, so already
    // sorted input by another column is covered too.
    for (bool natural : {true, false})
        for (int column : {lcFilename, lcPath, lcArtist, lcTitle, lcAlbum, lcGenre, lcAlbumArtist, lcTrack})
            for (int direction : {1, -1}) {
                int d = direction;
                GroupFileList(list, column, d, natural, QStringLiteral("/m/"));
                int bad = 0;
                for (int i = 0; i + 1 < list.Count(); ++i)
                    if (CompareRecords(list, i, i + 1, column, direction, natural) > 0) ++bad;
                EXPECT_EQ(bad, 0) << "column " << column << " direction " << direction << " natural "
                                  << natural;
            }
}
