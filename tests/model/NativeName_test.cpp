// File names as bytes: what the file system gives comes back unchanged.

#include "model/NativeName.h"

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(NativeName, BytesComeBackUnchanged) {
    const QList<QByteArray> names = {
        "plain.mp3",
        "Новое имя.flac",                    // valid UTF-8 stays text
        "caf\xe9.mp3",                       // Latin-1
        "\xff\xfe.ogg",                      // bytes that never start UTF-8
        "\xc0\xaf.mp3",                      // overlong "/"
        "\xed\xa0\x80.mp3",                  // an encoded surrogate
        "cut \xe2\x82",                      // a sequence cut short at the end
        "\xf0\x9f\x8e\xb5 note.m4a",         // outside the BMP
        "\xf4\x90\x80\x80 past Unicode.mp3", // beyond U+10FFFF
        "mixed \xe9 and \xc3\xa9.wv",
    };
    for (const QByteArray& bytes : names) {
        const QString name = NameFromNative(bytes);
        EXPECT_EQ(NativeName(name), bytes) << bytes.toHex().toStdString();
    }
    EXPECT_EQ(NameFromNative("\xc3\xa9"), QStringLiteral("é"));
    EXPECT_FALSE(HasRawBytes(NameFromNative("Новое имя.flac")));
    EXPECT_TRUE(HasRawBytes(NameFromNative("caf\xe9.mp3")));
}

TEST(NativeName, ShownReadably) {
    EXPECT_EQ(DisplayName(NameFromNative("caf\xe9 \xff.mp3")), QStringLiteral("caf\\xE9 \\xFF.mp3"));
    EXPECT_EQ(DisplayName(QStringLiteral("café.mp3")), QStringLiteral("café.mp3"));
    EXPECT_EQ(WithoutRawBytes(NameFromNative("a\xe9")), QStringLiteral("a\uFFFD"));
}

TEST(NativeName, FilesWithRawNamesOpenAndList) {
    testutil::ScratchDir dir;
    const QByteArray folder = NativeName(dir.path(QString()));
    const QString name = NameFromNative(folder + "/caf\xe9.mp3");
    const QString sub = NameFromNative(folder + "/\xe9t\xe9");
    // Qt's own removal of the scratch folder cannot name these.
    const auto cleanup = qScopeGuard([&] {
        ::unlink(NativeName(name).constData());
        ::rmdir(NativeName(sub).constData());
    });
    ASSERT_TRUE(testutil::writeFile(dir.path("b.mp3"), "x"));
    {
        QFile f;
        ASSERT_FALSE(OpenNative(f, name, QIODevice::ReadOnly));
        EXPECT_EQ(errno, ENOENT);
        FILE* raw = std::fopen(NativeName(name).constData(), "w");
        ASSERT_NE(raw, nullptr);
        std::fputs("abc", raw);
        std::fclose(raw);
        ASSERT_TRUE(OpenNative(f, name, QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "abc");
    }
    ASSERT_EQ(::mkdir(NativeName(sub).constData(), 0755), 0);

    const TFolderEntries entries = ListFolder(dir.path(QString()));
    ASSERT_TRUE(entries.Ok);
    EXPECT_EQ(entries.Files, (QStringList{"b.mp3", NameFromNative("caf\xe9.mp3")}));
    EXPECT_EQ(entries.Folders, QStringList{NameFromNative("\xe9t\xe9")});
    EXPECT_FALSE(ListFolder(name).Ok); // a file is no folder
    EXPECT_FALSE(ListFolder(dir.path("missing")).Ok);
}

// Where a path really leads: links in its folders and at its end followed, a dangling link to
// where it would create its target, folders not made yet appended as they are.
TEST(NativeName, ResolvedPathFollowsEveryLink) {
    testutil::ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path("real/deep")));
    const auto link = [&](const char* target, const char* name) {
        ASSERT_EQ(::symlink(NativeName(dir.path(target)).constData(), NativeName(dir.path(name)).constData()), 0);
    };
    link("real", "folder-link");
    link("real/file.txt", "file-link");
    link("real/new.txt", "dangling");
    link("dangling", "chain");
    struct TCase {
        const char* path;
        const char* resolved;
    } cases[] = {
        {"folder-link/deep/x.txt", "real/deep/x.txt"},
        {"folder-link/not/made/yet.txt", "real/not/made/yet.txt"},
        {"file-link", "real/file.txt"},
        {"dangling", "real/new.txt"},
        {"chain", "real/new.txt"},
        {"real/../folder-link", "real"},
    };
    const QString base = ResolvedPath(dir.path());
    for (const TCase& c : cases)
        EXPECT_EQ(ResolvedPath(dir.path(c.path)), base + "/" + c.resolved) << c.path;
}
