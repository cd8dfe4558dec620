// The kind table: kinds by file name, and which head and tail tags each write mode gives a kind.

#include "probe/FileKinds.h"

#include <gtest/gtest.h>

namespace {

TEST(FileKinds, KindByName) {
    const struct {
        const char* path;
        const char* kind;
    } cases[] = {
        {"/music/a.FLAC", "flac"}, {"/music/a.wav", ""},
        {"a.tak", "ape"},          {"x/y.mp+", "mpp"},
        {"a.opus", "ogg"},         {"a.M4B", "mp4"},
        {"a.wmv", "wma"},          {"a.wp", "wv"},
        {"a.ofs", "ofr"},          {"noext", ""},
        {"dir.mp3/file", ""},      {"a.mp3.bak", ""},
        {"a.kls", "mp3"},          {"/x/.hidden.tta", "tta"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileKind(QString::fromUtf8(c.path)), QString::fromUtf8(c.kind)) << c.path;
    EXPECT_EQ(KindNamed("flac"), KindOfPath("a.flac"));
    EXPECT_EQ(KindNamed("xyz"), nullptr);
}

QString tagsText(const TTagSet& t) {
    QString s;
    if (t.Id3v1) s += "1";
    if (t.Id3v2) s += "2";
    if (t.Ape) s += "A";
    return s;
}

TEST(FileKinds, TagsEachWriteModeWrites) {
    const struct {
        const char* kind;
        int mode;
        bool hasId3v1, hasApeText;
        const char* written;
        const char* removed;
    } cases[] = {
        {"mp3", wmAuto, false, false, "12", "12"},
        {"mp3", wmAuto, false, true, "12A", "12"}, // an existing APEv2 tag is kept up to date
        {"tta", wmAuto, false, false, "12", "12"},
        {"aac", wmAuto, false, false, "2", "12"},
        {"aac", wmAuto, true, false, "12", "12"},
        {"wv", wmAuto, false, false, "A", "1A"},
        {"wv", wmAuto, true, true, "1A", "1A"},
        {"ape", wmAPEv2ID3v1, false, false, "1A", "1A"},
        {"mpp", wmID3v2, false, false, "2", "2"},
        {"mp3", wmAll, false, false, "12A", "12A"},
        {"mp3", wmID3v1, false, false, "1", "1"},
        // Kinds with a tag of their own write only that one; a removal still follows an explicit mode.
        {"flac", wmAll, true, true, "", "12A"},
        {"ogg", wmAuto, false, false, "", ""},
        {"mp4", wmID3v1v2, false, false, "", "12"},
    };
    for (const auto& c : cases) {
        const TFileKind* kind = KindNamed(c.kind);
        ASSERT_NE(kind, nullptr) << c.kind;
        SCOPED_TRACE(QStringLiteral("%1 mode %2").arg(c.kind).arg(c.mode).toStdString());
        EXPECT_EQ(tagsText(TagsToWrite(*kind, c.mode, c.hasId3v1, c.hasApeText)), c.written);
        EXPECT_EQ(tagsText(TagsToRemove(*kind, c.mode)), c.removed);
    }
}

} // namespace
