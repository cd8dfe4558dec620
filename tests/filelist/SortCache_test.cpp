// The values the sorter keeps between sorts: a record changed through the list after a
// sort must sort by its new values, whichever way it was changed.

#include "FilelistSupport.h"
#include "filelist/ListColumns.h"
#include "filelist/ListSort.h"

#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

using filelisttest::record;

namespace {

TRecordList makeList(int n) {
    QRandomGenerator g(5);
    TRecordList list;
    for (int i = 0; i < n; ++i) {
        TMetaData r = record(QStringLiteral("/m/f%1/t%2 %3.mp3").arg(g.bounded(5)).arg(g.bounded(40)).arg(i),
                             {{"ARTIST", QStringLiteral("Artist %1").arg(g.bounded(6))},
                              {"TITLE", QStringLiteral("Title %1").arg(g.bounded(30))},
                              {"ALBUM", QStringLiteral("Album %1").arg(g.bounded(4))},
                              {"TRACK", QString::number(g.bounded(12))}});
        r.Time = 60000 + g.bounded(100) * 1000;
        list.Append(std::move(r));
    }
    return list;
}

int inversions(const TRecordList& list, int column, int direction) {
    int bad = 0;
    for (int i = 0; i + 1 < list.Count(); ++i)
        if (CompareRecords(list, i, i + 1, column, direction, true) > 0) ++bad;
    return bad;
}

// Each change keeps the record's group label and alters a value compared after it, so
// only the kept values can tell the old order from the new one.
struct TChangeCase {
    const char* what;
    int column;
    std::function<void(TRecordList&, int)> change;
};

} // namespace

TEST(ListSortCache, ChangedRecordSortsByItsNewValues) {
    const TChangeCase cases[] = {
        {"title through operator[]", lcTitle, [](TRecordList& l, int i) { l[i].SetField("TITLE", "T"); }},
        {"title tie of an artist through operator[]", lcArtist,
         [](TRecordList& l, int i) { l[i].SetField("TITLE", "A"); }},
        {"file name through operator[]", lcFilename,
         [](TRecordList& l, int i) { l[i].Name = "/m/f1/t.mp3"; }},
        {"length through operator[]", lcLength, [](TRecordList& l, int i) { l[i].Time = 299000; }},
        {"track through Records()", lcTrack,
         [](TRecordList& l, int i) { l.Records()[size_t(i)].SetField("TRACK", "-5"); }},
        {"record replaced through operator[]", lcAlbum,
         [](TRecordList& l, int i) {
             const QString album = l.At(i).GetField("ALBUM");
             l[i] = record("/m/new/new.mp3", {{"ALBUM", album}, {"TRACK", "-1"}, {"TITLE", "x"}});
         }},
    };
    for (const TChangeCase& c : cases) {
        TRecordList list = makeList(400);
        for (int direction : {1, -1, 1}) {
            int d = direction;
            GroupFileList(list, c.column, d, true, QStringLiteral("/m/"));
        }
        // A record from the middle of the sorted list moves to one end of its group.
        c.change(list, list.Count() / 2);
        for (int direction : {1, -1}) {
            int d = direction;
            GroupFileList(list, c.column, d, true, QStringLiteral("/m/"));
            EXPECT_EQ(inversions(list, c.column, direction), 0) << c.what << " direction " << direction;
        }
    }
}

// Sorts, shuffles and removals move the kept values along with their records.
TEST(ListSortCache, ValuesFollowTheirRecordsThroughShuffleRemoveAndCopies) {
    TRecordList list = makeList(300);
    int d = 1;
    GroupFileList(list, lcTitle, d, true, QStringLiteral("/m/"));
    ShuffleFileList(list);
    list[7].SetField("TITLE", "T");
    const QString name = list.At(7).Name;
    d = 1;
    GroupFileList(list, lcTitle, d, true, QStringLiteral("/m/"));
    EXPECT_EQ(inversions(list, lcTitle, 1), 0);
    EXPECT_EQ(list.At(0).Name, name);

    list.RemoveAt(0);
    list.Append(record("/m/z/added.mp3", {{"TITLE", "T"}}));
    d = -1;
    GroupFileList(list, lcTitle, d, true, QStringLiteral("/m/"));
    EXPECT_EQ(inversions(list, lcTitle, -1), 0);
    EXPECT_EQ(list.At(list.Count() - 1).Name, QStringLiteral("/m/z/added.mp3"));

    // A copy sorts by its own values, and the original keeps sorting by its own.
    TRecordList copy = list;
    copy[3].SetField("TITLE", "T");
    const QString copied = copy.At(3).Name;
    d = 1;
    GroupFileList(copy, lcTitle, d, true, QStringLiteral("/m/"));
    EXPECT_EQ(copy.At(0).Name, copied);
    d = 1;
    GroupFileList(list, lcTitle, d, true, QStringLiteral("/m/"));
    EXPECT_EQ(list.At(0).Name, QStringLiteral("/m/z/added.mp3"));
    EXPECT_EQ(inversions(list, lcTitle, 1), 0);
}
