// The entries a scan loads: every path found with its own stamp and record, each record
// handed out once, and chunks given back as their records are taken.

#include "cache/StoredEntries.h"

#include <gtest/gtest.h>

TEST(StoredEntries, EveryPathFindsItsOwnStampAndRecordOnce) {
    TStoredEntries entries;
    constexpr int kCount = 5000; // several chunks of records
    const auto path = [](int i) {
        return QByteArray("album ") + QByteArray::number(i / 20) + "/track " + QByteArray::number(i) + ".mp3";
    };
    const auto record = [](int i) {
        return QByteArray(200 + i % 300, char('a' + i % 26)) + QByteArray::number(i);
    };
    for (int i = 0; i < kCount; ++i) {
        TFileStamp stamp;
        stamp.Size = i;
        stamp.Inode = quint64(i) * 7;
        // Every tenth one is known but has no record to serve.
        ASSERT_TRUE(entries.Add(path(i), stamp, i % 10 == 3 ? QByteArray() : record(i)));
    }
    entries.Index();
    EXPECT_EQ(entries.Count(), size_t(kCount));
    EXPECT_EQ(entries.Find(QByteArray("album 0/track 0.mp")), nullptr);
    EXPECT_EQ(entries.Find(QByteArray("album 0/track 0.mp3x")), nullptr);
    for (int i = 0; i < kCount; ++i) {
        const TStoredEntries::TEntry* e = entries.Find(path(i));
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->Stamp.Size, i);
        EXPECT_EQ(e->Stamp.Inode, quint64(i) * 7);
        EXPECT_EQ(e->PathView(), QByteArrayView(path(i)));
        QByteArray given;
        const bool taken = entries.TakeRecord(*e, [&](const QByteArray& bytes) {
            given = QByteArray(bytes.constData(), bytes.size()); // a deep copy: the chunk may go
            return true;
        });
        EXPECT_EQ(taken, i % 10 != 3) << i;
        if (taken) {
            EXPECT_EQ(given, record(i)) << i;
        }
        // Once only, whatever the first use said.
        EXPECT_FALSE(entries.TakeRecord(*e, [](const QByteArray&) { return true; })) << i;
    }
}

TEST(StoredEntries, AnEmptyOrClearedSetFindsNothing) {
    TStoredEntries entries;
    entries.Index();
    EXPECT_EQ(entries.Find(QByteArray("a.mp3")), nullptr);
    TFileStamp stamp;
    ASSERT_TRUE(entries.Add(QByteArray("a.mp3"), stamp, QByteArray("record")));
    entries.Clear();
    entries.Index();
    EXPECT_EQ(entries.Count(), 0u);
    EXPECT_EQ(entries.Find(QByteArray("a.mp3")), nullptr);
}
