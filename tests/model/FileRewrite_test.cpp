#include "model/FileRewrite.h"

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using Step = TFileRewrite::Step;

// Makes one step fail for the lifetime of the guard.
class FaultGuard {
public:
    explicit FaultGuard(Step failing) {
        TFileRewrite::setFaultHook([failing](Step s) { return s == failing; });
    }
    ~FaultGuard() { TFileRewrite::setFaultHook({}); }
};

QStringList FolderEntries(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Rewrites the file with a new first block followed by the whole old content.
bool Rewrite(const QString& path, const QByteArray& head, QString* error) {
    TFileRewrite rw(path);
    const bool ok = rw.open() && rw.write(head) && rw.copyRestOfOriginal(0) && rw.commit();
    if (!ok && error) *error = rw.errorString();
    return ok;
}

struct stat StatOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

QByteArray Original() {
    QByteArray data;
    for (int i = 0; i < 5000; ++i) data.append(char(i * 7));
    return data;
}

struct FaultCase {
    Step step;
    bool hardLinked;
    const char* name;
};

class FileRewriteFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileRewriteFault, LeavesOriginalAndNoTemporaryFile) {
    const FaultCase c = GetParam();
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    if (c.hardLinked) {
        ASSERT_EQ(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.path("link.mp3")).constData()),
            0);
    }
    const QStringList before = FolderEntries(dir.path());
    QString error;
    {
        FaultGuard guard(c.step);
        EXPECT_FALSE(Rewrite(path, QByteArray(3000, 'N'), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testutil::readFile(path), Original());
    if (c.hardLinked) {
        EXPECT_EQ(testutil::readFile(dir.path("link.mp3")), Original());
        EXPECT_EQ(StatOf(path).st_nlink, 2u);
    }
    EXPECT_EQ(FolderEntries(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, FileRewriteFault,
                         ::testing::Values(FaultCase{Step::Create, false, "Create"},
                                           FaultCase{Step::Write, false, "Write"},
                                           FaultCase{Step::Flush, false, "Flush"},
                                           FaultCase{Step::Replace, false, "Replace"},
                                           FaultCase{Step::Create, true, "CreateLinked"},
                                           FaultCase{Step::Write, true, "WriteLinked"},
                                           FaultCase{Step::Flush, true, "FlushLinked"},
                                           FaultCase{Step::Reserve, true, "ReserveLinked"},
                                           FaultCase{Step::Replace, true, "ReplaceLinked"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRewrite, ShrinkingHardLinkedFileFailsCleanlyOnReserve) {
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.path("b.mp3")).constData()),
              0);
    FaultGuard guard(Step::Reserve);
    TFileRewrite rw(path);
    ASSERT_TRUE(rw.open());
    ASSERT_TRUE(rw.write("short"));
    EXPECT_FALSE(rw.commit());
    EXPECT_EQ(testutil::readFile(path), Original());
    EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"b.mp3", "song.mp3"}));
}

TEST(FileRewrite, SuccessReplacesContentAndKeepsPermissions) {
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    QString error;
    ASSERT_TRUE(Rewrite(path, "HEAD", &error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(path), "HEAD" + Original());
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"song.mp3"});
}

TEST(FileRewrite, KeepsExtendedAttributes) {
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    const QByteArray p = QFile::encodeName(path);
    if (::setxattr(p.constData(), "user.vellum", "v1", 2, 0) != 0) GTEST_SKIP() << "no user xattrs here";
    ASSERT_TRUE(Rewrite(path, "H", nullptr));
    char value[8] = {};
    ASSERT_EQ(::getxattr(p.constData(), "user.vellum", value, sizeof value), 2);
    EXPECT_STREQ(value, "v1");
}

TEST(FileRewrite, HardLinkedFileKeepsBothLinks) {
    testutil::ScratchDir dir;
    const QString a = dir.path("a.mp3");
    const QString b = dir.path("b.mp3");
    ASSERT_TRUE(testutil::writeFile(a, Original()));
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    const ino_t inode = StatOf(a).st_ino;
    for (const QByteArray& head : {QByteArray(10000, 'G'), QByteArray()}) {
        // Grows, then shrinks back to the old content (covers the truncation).
        TFileRewrite rw(a);
        ASSERT_TRUE(rw.open());
        ASSERT_TRUE(rw.write(head));
        ASSERT_TRUE(rw.copyRestOfOriginal(head.isEmpty() ? 10000 : 0));
        ASSERT_TRUE(rw.commit()) << rw.errorString().toStdString();
        const QByteArray expected = head + Original();
        EXPECT_EQ(testutil::readFile(a), expected);
        EXPECT_EQ(testutil::readFile(b), expected);
        EXPECT_EQ(StatOf(a).st_ino, inode);
        EXPECT_EQ(StatOf(b).st_ino, inode);
        EXPECT_EQ(StatOf(a).st_nlink, 2u);
        EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"a.mp3", "b.mp3"}));
    }
}

TEST(FileRewrite, SymbolicLinkStaysALink) {
    testutil::ScratchDir dir;
    const QString target = dir.path("real.mp3");
    const QString link = dir.path("link.mp3");
    ASSERT_TRUE(testutil::writeFile(target, Original()));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(Rewrite(link, "X", nullptr));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testutil::readFile(target), "X" + Original());
    EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"link.mp3", "real.mp3"}));
}

TEST(FileRewrite, LongFileName) {
    testutil::ScratchDir dir;
    const QString path = dir.path(QString(250, QLatin1Char('n')) + ".mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    QString error;
    EXPECT_TRUE(Rewrite(path, "L", &error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(path), "L" + Original());
}

TEST(FileRewrite, ReadOnlyFileIsAFailureWithText) {
    testutil::ScratchDir dir;
    const QString path = dir.path("ro.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    QString error;
    EXPECT_FALSE(Rewrite(path, "X", &error));
    EXPECT_TRUE(error.contains("read-only")) << error.toStdString();
    EXPECT_EQ(testutil::readFile(path), Original());
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"ro.mp3"});
}

TEST(FileRewrite, ReadOnlyFolderIsAFailureWithText) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    QString error;
    EXPECT_FALSE(Rewrite(path, "X", &error));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testutil::readFile(path), Original());
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"song.mp3"});
}

TEST(FileRewrite, MissingFileAndBadRangesFail) {
    testutil::ScratchDir dir;
    TFileRewrite missing(dir.path("none.mp3"));
    EXPECT_FALSE(missing.open());
    EXPECT_FALSE(missing.errorString().isEmpty());

    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    TFileRewrite rw(path);
    ASSERT_TRUE(rw.open());
    EXPECT_FALSE(rw.copyFromOriginal(4000, 2000)); // past the end
    EXPECT_FALSE(rw.commit());
    EXPECT_EQ(testutil::readFile(path), Original());
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"song.mp3"});
}

TEST(FileRewrite, DroppedWithoutCommitLeavesNothing) {
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    {
        TFileRewrite rw(path);
        ASSERT_TRUE(rw.open());
        ASSERT_TRUE(rw.write("partial"));
        EXPECT_TRUE(QFileInfo::exists(rw.tempPath()));
    }
    EXPECT_EQ(testutil::readFile(path), Original());
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"song.mp3"});
}

} // namespace
