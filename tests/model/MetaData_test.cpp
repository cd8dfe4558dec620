#include "model/MetaData.h"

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
    md.SetField("title", "c");
    ASSERT_EQ(md.FieldsCount(), 2);
    EXPECT_EQ(md.FieldID(0), "TITLE");
    EXPECT_EQ(md.FieldValue(0), "c");
    EXPECT_EQ(md.GetField("Title"), "c");
    md.SetField("ARTIST", "");
    EXPECT_EQ(md.FieldsCount(), 1);
    EXPECT_EQ(md.GetIndexOf("ARTIST"), -1);
    md.SetField("ABSENT", "");
    md.SetField("", "x");
    EXPECT_EQ(md.FieldsCount(), 1);
    md.DeleteI(-1);
    md.DeleteI(md.FieldsCount());
    EXPECT_EQ(md.FieldsCount(), 1);
    md.Delete("title");
    EXPECT_EQ(md.FieldsCount(), 0);
}

TEST(MetaData, FieldCounterLimit) {
    TMetaData md;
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
    a.CopyPictureInfo(b);
    EXPECT_EQ(b.MIME, "image/jpeg");
    EXPECT_EQ(b.PType, 4);
    EXPECT_TRUE(b.PData.isEmpty());
    a.PData = "bytes";
    a.CopyPictureInfo(b);
    EXPECT_EQ(b.PData, "bytes");
    EXPECT_EQ(TMetaData::FieldKeys().size(), 72);
}
