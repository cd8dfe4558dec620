/*
 * Tests TMetaData's field list, where keys match regardless of case, an empty value removes a
 * field and the count stops at kMaxFields. Also tests TEmbeddedArt's type names, its MIME-based
 * format and its copying of picture info. The last test sets TZ to several zones and checks that
 * FileTimeToDays gives the same day count as DateTimeToDays for the same instant, then puts TZ
 * back.
 */
#include "model/MetaData.h"

#include <QDateTime>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>

TEST(MetaData, FreshRecord) {
    TMetaData md;
    EXPECT_EQ(md.Info, "< No info >");
    EXPECT_TRUE(md.Placeholder);
    EXPECT_EQ(md.FieldsCount(), 0);
}

TEST(MetaData, SetFieldKeepsKeyAndPosition) {
    TMetaData md;
    md.SetField("TITLE", "a");
    md.SetField("ARTIST", "b");
    // The lowercase key replaces TITLE's value in place, keeping the first spelling and position
    // 0.
    md.SetField("title", "c");
    ASSERT_EQ(md.FieldsCount(), 2);
    EXPECT_EQ(md.FieldID(0), "TITLE");
    EXPECT_EQ(md.FieldValue(0), "c");
    EXPECT_EQ(md.GetField("Title"), "c");
    md.SetField("ARTIST", "");
    EXPECT_EQ(md.FieldsCount(), 1);
    EXPECT_EQ(md.GetIndexOf("ARTIST"), -1);
    // An empty value for an absent key and an empty key both add nothing.
    md.SetField("ABSENT", "");
    md.SetField("", "x");
    EXPECT_EQ(md.FieldsCount(), 1);
    // Indices -1 and FieldsCount() are out of range and delete nothing.
    md.DeleteI(-1);
    md.DeleteI(md.FieldsCount());
    EXPECT_EQ(md.FieldsCount(), 1);
    md.Delete("title");
    EXPECT_EQ(md.FieldsCount(), 0);
}

TEST(MetaData, FieldCounterLimit) {
    TMetaData md;
    // Fields is filled directly up to the cap, so SetField must refuse a new key.
    for (int i = 0; i < TMetaData::kMaxFields; ++i) md.Fields.append(TTagField{QString("K%1").arg(i), "v"});
    md.SetField("ONEMORE", "v");
    EXPECT_EQ(md.FieldsCount(), TMetaData::kMaxFields);
    EXPECT_EQ(md.GetIndexOf("ONEMORE"), -1);
}

TEST(EmbeddedArt, TypeAndFormat) {
    TEmbeddedArt art;
    art.PType = 3;
    EXPECT_EQ(art.GetType(), "Cover (front)");
    art.PType = 21;
    EXPECT_EQ(art.GetType(), "unknown 21");
    // The MIME type is read without regard to case, but it gives a format only while PData is
    // non-empty; a bare png gives none.
    art.MIME = "ImAgE/PNG";
    EXPECT_EQ(art.GetFormat(), "unknown"); // no data yet
    art.PData = "x";
    EXPECT_EQ(art.GetFormat(), "png");
    art.MIME = "png";
    EXPECT_EQ(art.GetFormat(), "unknown");
}

TEST(EmbeddedArt, CopyPictureInfo) {
    TEmbeddedArt a, b;
    a.MIME = "image/jpeg";
    a.PType = 4;
    a.Description = "back";
    b.PData = "old";
    // PData is copied even when it is empty, which wipes b's old bytes.
    a.CopyPictureInfo(b);
    EXPECT_EQ(b.MIME, "image/jpeg");
    EXPECT_EQ(b.PType, 4);
    EXPECT_TRUE(b.PData.isEmpty());
    a.PData = "bytes";
    a.CopyPictureInfo(b);
    EXPECT_EQ(b.PData, "bytes");
    EXPECT_EQ(TMetaData::FieldKeys().size(), 72);
}

TEST(MetaData, FileTimesGiveTheDaysTheDateTimeConversionGives) {
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    // Zones with and without summer time, one east of UTC by a fraction of an hour.
    for (const char* zone :
         {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"}) {
        qputenv("TZ", zone);
        tzset();
        // Around the changes of summer time in both hemispheres, midnight, and a time with
        // milliseconds and nanoseconds below them.
        const qint64 times[][2] = {{0, 0},          {1711846799, 999999999}, {1711846800, 0},
                                   {1730001599, 0}, {1730001600, 500000000}, {1696089600, 0},
                                   {1743897600, 0}, {1234567890, 123456789}, {2000000000, 1}};
        bool offsetSeen = false;
        for (const auto& t : times) {
            const double expected =
                DateTimeToDays(QDateTime::fromMSecsSinceEpoch(t[0] * 1000 + t[1] / 1000000));
            EXPECT_EQ(FileTimeToDays(t[0], t[1]), expected) << zone << " " << t[0];
            // utcDays applies no zone offset, so {0, 0} gives 25569.0.
            const double utcDays = double(t[0] * 1000 + t[1] / 1000000 + 25569LL * 86400000) / 86400000.0;
            offsetSeen = offsetSeen || FileTimeToDays(t[0], t[1]) != utcDays;
        }
        // Without the zone's data both sides would fall back to UTC and agree on nothing.
        EXPECT_EQ(offsetSeen, std::strcmp(zone, "UTC") != 0) << zone << ": is tzdata installed?";
    }
    // Restores TZ and calls tzset so that later tests see the original zone.
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}
