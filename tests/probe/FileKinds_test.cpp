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
    if (t.Fallback == THeadTail::Id3v2) s += "+2";
    if (t.Fallback == THeadTail::Ape) s += "+A";
    return s;
}

TEST(FileKinds, TagsEachWriteModeWrites) {
    const struct {
        const char* kind;
        int mode;
        bool hasId3v1, hasId3v2, hasApeText;
        const char* written;
        const char* removed;
    } cases[] = {
        // The automatic mode edits what is there, and names what to create when nothing can hold a change.
        {"mp3", wmAuto, false, false, false, "+2", "12A"},
        {"mp3", wmAuto, false, true, false, "2+2", "12A"},
        {"mp3", wmAuto, true, true, true, "12A+2", "12A"},
        {"mp3", wmAuto, true, false, false, "1+2", "12A"},
        {"wv", wmAuto, false, false, false, "+A", "12A"},
        {"ape", wmAuto, false, true, false, "2+A", "12A"}, // a stray ID3v2 tag is still edited
        {"tta", wmAuto, true, false, false, "1+2", "12A"},
        {"aac", wmAuto, false, false, true, "A+A", "12A"},
        // Modes that name tags write them; ID3v2 goes only where it belongs.
        {"mp3", wmAll, false, false, false, "12A", "12A"},
        {"mp3", wmID3v1, false, true, false, "1", "1"},
        {"ape", wmAPEv2ID3v1, false, false, false, "1A", "1A"},
        {"mpp", wmID3v2, false, false, false, "A", "2"},
        {"mpp", wmID3v2, false, true, false, "2", "2"},
        {"aac", wmID3v1v2, false, false, false, "1A", "12"},
        {"tta", wmID3v2, false, false, false, "2", "2"},
        // Kinds with a tag of their own write only that one; a removal still follows a mode that names tags.
        {"flac", wmAll, true, true, true, "", "12A"},
        {"ogg", wmAuto, false, false, false, "", ""},
        {"mp4", wmID3v1v2, false, false, false, "", ""}, // MP4 and ASF files never take head or tail tags
    };
    for (const auto& c : cases) {
        const TFileKind* kind = KindNamed(c.kind);
        ASSERT_NE(kind, nullptr) << c.kind;
        SCOPED_TRACE(QStringLiteral("%1 mode %2").arg(c.kind).arg(c.mode).toStdString());
        const TTagSet written = TagsToWrite(*kind, c.mode, c.hasId3v1, c.hasId3v2, c.hasApeText);
        EXPECT_EQ(tagsText(written), c.written);
        // A substitution is told to the user.
        const bool substituted = !c.hasId3v2 && (c.mode == wmID3v2 || c.mode == wmID3v1v2) &&
                                 !kind->Id3v2Allowed && kind->OwnTag == TOwnTag::None;
        EXPECT_EQ(!written.Note.isEmpty(), substituted);
        EXPECT_EQ(tagsText(TagsToRemove(*kind, c.mode)), c.removed);
    }
}

TEST(FileKinds, KindOfContent) {
    const struct {
        QByteArray start;
        const char* kind;
    } cases[] = {
        {"fLaC\0\0\0\x22", "flac"},
        {"OggS\0\x02", "ogg"},
        {QByteArray("\0\0\0\x20" "ftypM4A ", 12), "mp4"},
        {QByteArray("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9", 10), "wma"},
        {"MAC \x96\x0f", "ape"},
        {"wvpk", "wv"},
        {"MPCK", "mpp"},
        {"MP+\x07", "mpp"},
        {"OFR ", "ofr"},
        {"TTA1", "tta"},
        {"ADIF", "aac"},
        {QByteArray("\xFF\xF1\x50\x80", 4), "aac"},
        {QByteArray("\xFF\xFB\x90\x64", 4), ""}, // MPEG audio: recognised by its parser, not here
        {"hello world", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const TFileKind* k = KindOfContent(c.start);
        EXPECT_EQ(k ? QString::fromLatin1(k->Name) : QString(), QString::fromLatin1(c.kind)) << c.start.toHex().toStdString();
    }
}

} // namespace
