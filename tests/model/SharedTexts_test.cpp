// Records share one copy of their repeated texts and keep every value as it was.

#include "model/MetaData.h"
#include "model/SharedTexts.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
// A copy in an allocation of its own.
QString own(const QString& text) {
    return QString(text.constData(), text.size());
}

// A record built the way a reader builds one: every text its own allocation.
TMetaData albumTrack(int track, const QString& longComment) {
    TMetaData r;
    r.Name = QStringLiteral("/music/Artist/Album/%1.mp3").arg(track);
    r.Fields = {{own("ARTIST"), own("Some Artist")},
                {own("ALBUM"), own("The Album")},
                {own("TITLE"), own("Song")},
                {own("COMMENT"), own(longComment)},
                {own("ARTIST"), own("Guest")}};
    r.Fields.reserve(64);
    r.Codec = own("MPEG 1 Layer III");
    r.Tagver = own("id3v2.4");
    r.Info = QStringLiteral("Track %1 details").arg(track);
    return r;
}

bool sameBuffer(const QString& a, const QString& b) {
    return a.constData() == b.constData();
}
} // namespace

TEST(SharedTexts, RecordsShareKeysShortValuesAndPropertiesAndKeepEveryText) {
    const QString longComment(200, QLatin1Char('x'));
    TMetaData a = albumTrack(1, longComment);
    TMetaData b = albumTrack(2, longComment);
    const TMetaData before = a;
    ShareRecordTexts(a);
    ShareRecordTexts(b);

    ASSERT_EQ(a.FieldsCount(), before.FieldsCount());
    for (int i = 0; i < a.FieldsCount(); ++i) {
        EXPECT_EQ(a.FieldID(i), before.FieldID(i));
        EXPECT_EQ(a.FieldValue(i), before.FieldValue(i));
        EXPECT_TRUE(sameBuffer(a.Fields[i].id, b.Fields[i].id)) << i;
    }
    EXPECT_EQ(a.Values("ARTIST"), QStringList({"Some Artist", "Guest"}));
    EXPECT_TRUE(sameBuffer(a.Fields[0].value, b.Fields[0].value));
    EXPECT_TRUE(sameBuffer(a.Fields[1].value, b.Fields[1].value));
    EXPECT_TRUE(sameBuffer(a.Codec, b.Codec));
    EXPECT_TRUE(sameBuffer(a.Tagver, b.Tagver));
    // Titles and long texts stay each record's own.
    EXPECT_FALSE(sameBuffer(a.Fields[2].value, b.Fields[2].value));
    EXPECT_FALSE(sameBuffer(a.Fields[3].value, b.Fields[3].value));
    EXPECT_EQ(a.Info, before.Info);
    // The field list holds no room to spare.
    EXPECT_EQ(a.Fields.capacity(), a.Fields.size());

    // Editing a shared value changes only that record.
    a.SetField("ALBUM", "Other");
    EXPECT_EQ(b.GetField("ALBUM"), "The Album");
}

TEST(SharedTexts, ReadingThreadsShareAtOnce) {
    constexpr int kThreads = 4, kRecords = 2000;
    std::vector<std::vector<TMetaData>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kRecords; ++i) {
                TMetaData r = albumTrack(i, QStringLiteral("comment %1").arg(i % 50));
                ShareRecordTexts(r);
                made[size_t(t)].push_back(std::move(r));
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kRecords; ++i) {
            const TMetaData& r = made[size_t(t)][size_t(i)];
            ASSERT_EQ(r.GetField("COMMENT"), QStringLiteral("comment %1").arg(i % 50));
            ASSERT_EQ(r.GetField("ARTIST"), "Some Artist");
            ASSERT_TRUE(sameBuffer(r.Fields[0].id, made[0][0].Fields[0].id));
        }
}
