/*
 * Checks how playlists are written and read. PlaylistText renders entries into M3U, M3U8 or PLS
 * bytes, with paths relative to the list's folder where possible and an encoding chosen from the
 * names. SavePlaylist puts those bytes on disk, and ReadPlaylist resolves each line back to an
 * existing file or reports why it was left out. Round trips through a scratch folder check that
 * non-Latin, non-UTF-8 and control-character names come back unchanged. The extension helpers and
 * MoveStep are checked as well.
 */
#include "common/TestUtil.h"
#include "export/Playlist.h"
#include "model/CodePages.h"
#include "model/NativeName.h"

#include "export/PrintQt.h"
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Creates the parent folders, then an empty file opened through the native byte name, so names
// that are not valid UTF-8 can be made. A failed fopen is ignored and the path is returned anyway.
// section('/', 0, -2) keeps everything before the last slash: "/r/lib/A/1.mp3" gives "/r/lib/A".
QString Touch(const QString& path) {
    MakeFolders(path.section('/', 0, -2));
    const QByteArray native = NativeName(path);
    FILE* file = std::fopen(native.constData(), "wb");
    if (file) std::fclose(file);
    return path;
}

// ASSERT_NE inside a void helper returns only from this helper, so the calling test keeps running
// after a failed open.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    FILE* file = std::fopen(NativeName(path).constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    std::fclose(file);
}

// The "<missing>" marker makes a failed read visible in a failure message instead of printing
// nothing.
QByteArray ReadAll(const QString& path) {
    QFile f;
    if (!OpenNative(f, path, QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

TPlaylistEntry Entry(const QString& path, qint64 ms, const char* artist, const char* title) {
    return {path, ms, U(artist), U(title)};
}

// Paths are written relative to the list's folder ("../B/2.mp3", "sub/3.mp3") unless the only
// shared folder is the root, as for /other/far. Milliseconds are truncated to seconds (215999
// gives 215). The LF in a title becomes a space, and an empty artist and title still give " - ".
TEST(Playlist, WrittenLinesPerFormat) {
    const std::vector<TPlaylistEntry> entries{
        Entry("/music/A/1.mp3", 215999, "", ""),
        Entry("/music/B/2.mp3", 61000, "Abba", "Money,\nMoney"),
        Entry("/music/A/sub/3.mp3", 1000, "x", "y"),
        Entry("/other/far/4.mp3", 0, "x", "y"),
    };
    EXPECT_EQ(PlaylistText(entries, TPlaylistFormat::M3u, "/music/A/list.m3u").Bytes,
              "#EXTM3U\n"
              "#EXTINF:215, - \n1.mp3\n"
              "#EXTINF:61,Abba - Money, Money\n../B/2.mp3\n"
              "#EXTINF:1,x - y\nsub/3.mp3\n"
              "#EXTINF:0,x - y\n/other/far/4.mp3\n");
    // PLS numbers its entries from 1, gives each a File, Title and Length line, and ends with the
    // entry count and Version=2.
    EXPECT_EQ(PlaylistText(entries, TPlaylistFormat::Pls, "/music/A/list.pls").Bytes,
              "[playlist]\n"
              "File1=1.mp3\nTitle1= - \nLength1=215\n"
              "File2=../B/2.mp3\nTitle2=Abba - Money, Money\nLength2=61\n"
              "File3=sub/3.mp3\nTitle3=x - y\nLength3=1\n"
              "File4=/other/far/4.mp3\nTitle4=x - y\nLength4=0\n"
              "NumberOfEntries=4\nVersion=2\n");
}

// Plain M3U is written in the code page while that holds every name, otherwise in UTF-8 with one
// warning. M3U8 is always UTF-8 and gives no warning.
TEST(Playlist, EncodingsKeepEveryName) {
    const std::vector<TPlaylistEntry> cyrillic{Entry(U("/m/Мумий.mp3"), 1000, "", "")};
    const std::vector<TPlaylistEntry> raw{Entry(NameFromNative("/m/caf\xE9.mp3"), 1000, "", "")};
    // M3U in the code page (windows-1252 by default) while it holds every name.
    TPlaylistText t = PlaylistText({Entry(U("/m/Café.mp3"), 1000, "", "")}, TPlaylistFormat::M3u, "/m/l.m3u");
    EXPECT_EQ(t.Bytes, "#EXTM3U\n#EXTINF:1, - \nCaf\xE9.mp3\n");
    EXPECT_TRUE(t.Warnings.isEmpty());
    // A name the code page cannot hold: UTF-8 and a warning, never "?".
    t = PlaylistText(cyrillic, TPlaylistFormat::M3u, "/m/l.m3u");
    EXPECT_EQ(t.Bytes, U("#EXTM3U\n#EXTINF:1, - \nМумий.mp3\n").toUtf8());
    EXPECT_EQ(t.Warnings.size(), 1);
    t = PlaylistText(cyrillic, TPlaylistFormat::Pls, "/m/l.pls");
    EXPECT_TRUE(t.Bytes.contains(U("File1=Мумий.mp3").toUtf8()));
    // M3U8: UTF-8 without a byte-order mark, so "#EXTM3U" is the first thing read.
    t = PlaylistText(cyrillic, TPlaylistFormat::M3u8, "/m/l.m3u8");
    EXPECT_TRUE(t.Bytes.startsWith("#EXTM3U\n"));
    EXPECT_TRUE(t.Warnings.isEmpty());
    // A name that is not UTF-8 keeps its bytes.
    t = PlaylistText(raw, TPlaylistFormat::M3u8, "/m/l.m3u8");
    // The non-UTF-8 byte is written back as the same byte, not as a replacement character.
    EXPECT_TRUE(t.Bytes.endsWith("\ncaf\xE9.mp3\n"));
}

// WithPlaylistExtension compares case-sensitively: "mix.PLS" gets ".pls" appended, and another
// playlist extension is kept with the new one added. PlaylistFormatOfPath reads only the file
// name's extension, ignoring case and ignoring dots in folder names. ParsePlaylistFormat rejects
// "xspf".
TEST(Playlist, ExtensionsAndFormats) {
    EXPECT_EQ(WithPlaylistExtension("mix.PLS", TPlaylistFormat::Pls), "mix.PLS.pls");
    EXPECT_EQ(WithPlaylistExtension("mix.pls", TPlaylistFormat::Pls), "mix.pls");
    EXPECT_EQ(WithPlaylistExtension("mix", TPlaylistFormat::M3u8), "mix.m3u8");
    EXPECT_EQ(WithPlaylistExtension("mix.m3u", TPlaylistFormat::M3u8), "mix.m3u.m3u8");
    TPlaylistFormat f{};
    EXPECT_TRUE(PlaylistFormatOfPath("/a.b/list.M3U8", &f));
    EXPECT_EQ(f, TPlaylistFormat::M3u8);
    EXPECT_FALSE(PlaylistFormatOfPath("/a.m3u/list", &f));
    EXPECT_FALSE(ParsePlaylistFormat("xspf", &f));
}

// The list sits in lib/A, so the entries cover its own folder, a sibling, and a far folder. The
// names include a space, Cyrillic, an ampersand, guillemets and a raw byte, and they are out of
// name order. Every format must read back the same absolute paths in the same order, with none
// missing.
TEST(Playlist, RoundTripKeepsFilesAndOrder) {
    testutil::ScratchDir dir;
    const QString root = dir.path();
    const std::vector<QString> files{
        Touch(root + "/lib/B/2 two.mp3"),
        Touch(root + "/lib/A/1.mp3"),
        Touch(root + U("/lib/A/Мумий & «x».flac")),
        Touch(root + "/far/away/deep/3.ogg"),
        Touch(NameFromNative(QFile::encodeName(root) + "/lib/A/caf\xE9.mp3")),
    };
    for (TPlaylistFormat format : {TPlaylistFormat::M3u, TPlaylistFormat::M3u8, TPlaylistFormat::Pls}) {
        std::vector<TPlaylistEntry> entries;
        for (const QString& f : files) entries.push_back(Entry(f, 5000, "a", "t"));
        const QString list = WithPlaylistExtension(root + "/lib/A/list", format);
        const TPlaylistSave saved = SavePlaylist(list, entries, format);
        ASSERT_TRUE(saved.Error.isEmpty()) << saved.Error.toStdString();
        const TPlaylistRead read = ReadPlaylist(list);
        EXPECT_TRUE(read.Error.isEmpty()) << read.Error.toStdString();
        EXPECT_TRUE(read.Missing.isEmpty()) << read.Missing.join('\n').toStdString();
        EXPECT_EQ(read.Files, QStringList(files.begin(), files.end()))
            << PlaylistExtension(format).toStdString() << "\n"
            << ReadAll(list).toStdString();
    }
    // The scratch folder cannot remove a name that is not UTF-8 itself.
    ::unlink(NativeName(files.back()).constData());
}

// Control characters in tags (a BEL, an ESC) or in a file's name keep the playlist text: our
// own reader takes back what we wrote, in every format.
TEST(Playlist, ControlCharactersInTagsAndNamesRoundTrip) {
    testutil::ScratchDir dir;
    const QString root = dir.path();
    const std::vector<QString> files{Touch(root + "/1.mp3"), Touch(root + "/esc\x1B[31mred\x07.mp3")};
    for (TPlaylistFormat format : {TPlaylistFormat::M3u, TPlaylistFormat::M3u8, TPlaylistFormat::Pls}) {
        std::vector<TPlaylistEntry> entries;
        for (const QString& f : files) entries.push_back(Entry(f, 5000, "bell\x07", "esc\x1B[0m\x7F"));
        const QString list = WithPlaylistExtension(root + "/list", format);
        ASSERT_TRUE(SavePlaylist(list, entries, format).Error.isEmpty());
        const QByteArray bytes = ReadAll(list);
        // The written file may hold no BEL, ESC or DEL byte in any format, though a file name
        // contains ESC and BEL. Reading must still give the exact names back, so the reader undoes
        // whatever form the writer used.
        EXPECT_FALSE(bytes.contains('\x07') || bytes.contains('\x1B') || bytes.contains('\x7F'))
            << bytes.toStdString();
        const TPlaylistRead read = ReadPlaylist(list);
        EXPECT_TRUE(read.Error.isEmpty()) << read.Error.toStdString();
        EXPECT_EQ(read.Files, QStringList(files.begin(), files.end())) << bytes.toStdString();
    }
}

// Written as another program might: a UTF-8 mark, CRLF endings, backslash separators and a
// percent-encoded file URL. #EXT lines and the blank line are skipped. Every other line that does
// not resolve goes to Missing with its 1-based line number, counted from #EXTM3U, and a reason.
TEST(Playlist, ReadsPlaylistsOfOtherOrigins) {
    testutil::ScratchDir dir;
    const QString root = dir.path();
    Touch(root + "/A/1.mp3");
    Touch(root + "/B/2 two.mp3");
    Touch(root + U("/B/é.mp3"));
    const QString list = root + "/A/list.m3u";
    WriteBytes(list, "\xEF\xBB\xBF" + (QStringLiteral("#EXTM3U\r\n"
                                                      "#EXTINF:1,x - y\r\n"
                                                      "1.mp3\r\n"
                                                      "..\\B\\2 two.mp3\r\n"
                                                      "file://") +
                                       QUrl::toPercentEncoding(root + U("/B/é.mp3"), "/") +
                                       QStringLiteral("\r\n"
                                                      "  \r\n"
                                                      "gone.mp3\r\n"
                                                      "http://example.com/stream\r\n"
                                                      "C:\\Music\\x.mp3\r\n"
                                                      "Files/song.mp3\r\n"))
                                          .toUtf8());
    const TPlaylistRead read = ReadPlaylist(list);
    EXPECT_EQ(read.Files, (QStringList{root + "/A/1.mp3", root + "/B/2 two.mp3", root + U("/B/é.mp3")}));
    // The drive path is classed as another system's path, and http as not local. The relative
    // "Files/song.mp3" is simply missing.
    EXPECT_EQ(read.Missing, (QStringList{"line 7: gone.mp3 (no such file)",
                                         "line 8: http://example.com/stream (not a local file)",
                                         "line 9: C:\\Music\\x.mp3 (a path of another system)",
                                         "line 10: Files/song.mp3 (no such file)"}));

    // PLS: the FileN= lines are the entries; titles, lengths and the trailer are passed over,
    // and "file1=" in lower case is not an entry line.
    const QString pls = root + "/A/list.pls";
    // Had the lower-case "file1=" been read, "2 two.mp3" would appear twice in Files.
    WriteBytes(
        pls, "[playlist]\nFile1=1.mp3\nTitle1=x - y\nLength1=3\nfile1=../B/2 two.mp3\nFile2=../B/2 two.mp3\n"
             "NumberOfEntries=2\nVersion=2\n");
    const TPlaylistRead readPls = ReadPlaylist(pls);
    EXPECT_EQ(readPls.Files, (QStringList{root + "/A/1.mp3", root + "/B/2 two.mp3"}));
    EXPECT_TRUE(readPls.Missing.isEmpty()) << readPls.Missing.join('\n').toStdString();

    // UTF-16 with a mark, and the ANSI code page without one.
    const QString u16 = root + "/A/u16.m3u";
    // The UTF-16 code units follow the FF FE mark, and the list names a file in the sibling
    // folder.
    QByteArray bytes("\xFF\xFE", 2);
    const QString text = QStringLiteral("../B/\u00e9.mp3\r\n");
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    WriteBytes(u16, bytes);
    EXPECT_EQ(ReadPlaylist(u16).Files, QStringList{root + U("/B/é.mp3")});
    const QString ansi = root + "/A/ansi.m3u";
    // With no mark, the 0xE9 byte is not valid UTF-8, so the code page is used and é is found.
    WriteBytes(ansi, "../B/\xE9.mp3\n");
    EXPECT_EQ(ReadPlaylist(ansi).Files, QStringList{root + U("/B/é.mp3")});
}

TEST(Playlist, BadPlaylistsGiveAClearMessage) {
    testutil::ScratchDir dir;
    const QString junk = dir.path("junk.m3u");
    // The literal is split after "\x7F" because a hex escape would otherwise swallow the following
    // E and F. The length is given because the bytes hold NULs, which would end a C-string copy
    // early.
    WriteBytes(junk, QByteArray("\x7F"
                                "ELF\x02\x01\x01\0\0\0\0",
                                12));
    EXPECT_TRUE(ReadPlaylist(junk).Error.contains("is not a playlist"))
        << ReadPlaylist(junk).Error.toStdString();
    const QString controls = dir.path("ctl.m3u");
    // Control bytes on a line make the whole file an error that names binary data, not a missing
    // entry.
    WriteBytes(controls, "a.mp3\n\x01\x02\x03\n");
    EXPECT_TRUE(ReadPlaylist(controls).Error.contains("binary data"));
    EXPECT_TRUE(ReadPlaylist(dir.path("none.m3u")).Error.startsWith("Cannot open"));
    // Saving over a music file is refused; an unwritable place gives the reason.
    EXPECT_TRUE(SavePlaylist(dir.path("x.mp3"), {}, TPlaylistFormat::M3u).Error.contains("music file"));
    const QString song = Touch(dir.path("song.flac"));
    ASSERT_EQ(::symlink(NativeName(song).constData(), NativeName(dir.path("link.m3u")).constData()), 0);
    // The link's own name ends in .m3u, yet saving is refused because it points at a .flac file.
    // The next line shows the song stayed at zero bytes.
    EXPECT_TRUE(SavePlaylist(dir.path("link.m3u"), {}, TPlaylistFormat::M3u).Error.contains("music file"));
    EXPECT_EQ(ReadAll(song), "");
    EXPECT_FALSE(SavePlaylist("/proc/nope/list.m3u", {}, TPlaylistFormat::M3u).Error.isEmpty());
}

// MoveStep(count, position, up) gives the new index one place up or down, or -1 when that leaves
// 0..count-1 or the position is already outside it. With a same-group predicate, index 2 moving up
// would land on 1 in group 0, so the result is -1, while 3 moves to 2 within group 1.
TEST(Playlist, MoveStepStaysInItsGroup) {
    struct TCase {
        int count, position;
        bool up;
        int expected;
    } cases[] = {{3, 1, true, 0},   {3, 1, false, 2},  {3, 0, true, -1},
                 {3, 2, false, -1}, {1, 0, false, -1}, {3, 5, true, -1}};
    for (const TCase& c : cases)
        EXPECT_EQ(MoveStep(c.count, c.position, c.up), c.expected) << c.position << c.up;
    const auto groupOf = [](int i) { return i < 2 ? 0 : 1; };
    const auto same = [&](int a, int b) { return groupOf(a) == groupOf(b); };
    EXPECT_EQ(MoveStep(4, 2, true, same), -1);
    EXPECT_EQ(MoveStep(4, 3, true, same), 2);
}

} // namespace
