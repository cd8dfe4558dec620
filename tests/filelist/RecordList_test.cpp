// The record list keeps its order apart from where the records are stored: after a sort,
// every access by position must reach the record shown at that position.

#include "FilelistSupport.h"
#include "filelist/ListColumns.h"
#include "filelist/ListSort.h"

#include <QStringList>
#include <gtest/gtest.h>

using filelisttest::record;

namespace {

// Files c, a, d, b stored in that order and sorted by file name: a b c d (names below
// without the extension).
TRecordList sortedList() {
    TRecordList list;
    for (const char* n : {"c", "a", "d", "b"}) list.Append(record(QStringLiteral("/m/%1.mp3").arg(n)));
    int d = 1;
    GroupFileList(list, lcFilename, d, true, QStringLiteral("/m/"));
    return list;
}

QStringList namesOf(const TRecordList& list) {
    QStringList out;
    for (const TMetaData& r : list) out << FileNamePart(r.Name).chopped(4);
    return out;
}

} // namespace

TEST(RecordList, PositionsFollowTheSortedOrder) {
    TRecordList list = sortedList();
    EXPECT_EQ(namesOf(list), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(list.At(1).Name, "/m/b.mp3");
    EXPECT_EQ(list.IndexOfName("/m/d.mp3"), 3);

    // An edit through a position changes the record shown there.
    list[0].SetField("TITLE", "first");
    EXPECT_EQ(list.At(0).GetField("TITLE"), "first");
    EXPECT_EQ(list.At(2).GetField("TITLE"), "");

    // A new record goes to the end; a removal takes the record at that position.
    list.Append(record("/m/0.mp3"));
    EXPECT_EQ(namesOf(list), QStringList({"a", "b", "c", "d", "0"}));
    list.RemoveAt(1);
    EXPECT_EQ(namesOf(list), QStringList({"a", "c", "d", "0"}));

    // Bulk access and copies see the same order.
    TRecordList copy = list;
    EXPECT_EQ(namesOf(copy), QStringList({"a", "c", "d", "0"}));
    QStringList bulk;
    for (const TMetaData& r : list.Records()) bulk << FileNamePart(r.Name).chopped(4);
    EXPECT_EQ(bulk, QStringList({"a", "c", "d", "0"}));
    EXPECT_EQ(list.At(0).GetField("TITLE"), "first");

    // And the list sorts on from there.
    int d = -1;
    GroupFileList(list, lcFilename, d, true, QStringLiteral("/m/"));
    EXPECT_EQ(namesOf(list), QStringList({"d", "c", "a", "0"}));
}

// Group labels and shuffle indices are kept per slot beside the records: they must stay with
// their record through every move, removal and copy, and a new record comes without them.
// Grouped by file name, each record's label is the initial of its name.
TEST(RecordList, LabelsStayWithTheirRecords) {
    const auto labels = [](const TRecordList& list) {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i)
            out << FileNamePart(list.At(i).Name).left(1) + list.GroupLabel(i);
        return out;
    };
    TRecordList list = sortedList();
    EXPECT_EQ(labels(list), QStringList({"aA", "bB", "cC", "dD"}));

    list.Append(record("/m/e.mp3"));
    EXPECT_EQ(list.GroupLabel(4), "");
    EXPECT_EQ(list.ShuffleIndex(4), -1);
    list.RemoveAt(1);
    EXPECT_EQ(labels(list), QStringList({"aA", "cC", "dD", "e"}));
    list.SetGroupLabels(3, "E", "sub");
    EXPECT_EQ(list.SubLabel(3), "sub");

    const TRecordList copy = list;
    EXPECT_EQ(labels(copy), QStringList({"aA", "cC", "dD", "eE"}));
    list.Records(); // puts the stored records in list order
    EXPECT_EQ(labels(list), QStringList({"aA", "cC", "dD", "eE"}));
    EXPECT_EQ(list.SubLabel(3), "sub");

    list[2].SetField("TITLE", "edited");
    EXPECT_EQ(labels(list), QStringList({"aA", "cC", "dD", "eE"}));
    list.RemoveAll({0, 2, 7});
    EXPECT_EQ(labels(list), QStringList({"cC", "eE"}));
    EXPECT_EQ(labels(copy), QStringList({"aA", "cC", "dD", "eE"}));

    // A shuffle clears the labels and orders by the indices it gives; the indices then stay
    // with their records as the list puts them in order.
    for (const char* n : {"f", "g", "h", "i", "j", "k"})
        list.Append(record(QStringLiteral("/m/%1.mp3").arg(n)));
    ShuffleFileList(list);
    QStringList shuffled;
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.GroupLabel(i), "");
        if (i > 0) {
            EXPECT_LE(list.ShuffleIndex(i - 1), list.ShuffleIndex(i));
        }
        shuffled << list.At(i).Name + QString::number(list.ShuffleIndex(i));
    }
    list.Records();
    QStringList inOrder;
    for (int i = 0; i < list.Count(); ++i) inOrder << list.At(i).Name + QString::number(list.ShuffleIndex(i));
    EXPECT_EQ(inOrder, shuffled);
}
