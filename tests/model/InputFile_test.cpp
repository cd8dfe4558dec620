// Input files: only regular files are read, never past their bound, and never waited on.

#include "model/InputFile.h"

#include "common/TestUtil.h"
#include "model/NativeName.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Creates or truncates the file and writes all of bytes; a failed open or a short write records a
// fatal failure and returns from this helper.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}
} // namespace

TEST(InputFile, ReadsARegularFileWhole) {
    testutil::ScratchDir dir;
    QByteArray bytes(200000, '\0');
    // 7 is odd, so any 256 consecutive bytes cover every byte value (i = 37 gives 259, stored as
    // 3), and a dropped or shifted chunk would change the content.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    writeFile(dir.path("a.bin"), bytes);
    // The bound equals the size, so a file exactly at its bound is read.
    const TInputFile r = ReadInputFile(dir.path("a.bin"), 200000);
    ASSERT_TRUE(r.Ok()) << r.Problem.toStdString();
    EXPECT_EQ(r.Bytes, bytes);
    writeFile(dir.path("empty"), {});
    EXPECT_TRUE(ReadInputFile(dir.path("empty"), 10).Ok());
}

TEST(InputFile, RefusesWhatIsNotARegularFile) {
    testutil::ScratchDir dir;
    // A FIFO with no writer: opening it for reading blocks unless the open does not wait.
    ASSERT_EQ(::mkfifo(NativeName(dir.path("cover.jpg")).constData(), 0600), 0);
    struct TCase {
        QString Path;
        int Error;
    };
    // Each kind that is not a regular file fails with its own errno. The FIFO, whose name looks
    // like a picture, and the character devices give EINVAL, the directory gives EISDIR and the
    // missing path gives ENOENT.
    const TCase cases[] = {
        {dir.path("cover.jpg"), EINVAL},
        {QStringLiteral("/dev/zero"), EINVAL},
        {QStringLiteral("/dev/urandom"), EINVAL},
        {dir.path(), EISDIR},
        {dir.path("missing"), ENOENT},
    };
    for (const TCase& c : cases) {
        // With a 1 MiB bound, each refusal comes from the file's kind, not its size.
        const TInputFile r = ReadInputFile(c.Path, 1 << 20);
        EXPECT_FALSE(r.Ok()) << c.Path.toStdString();
        EXPECT_EQ(r.Error, c.Error) << c.Path.toStdString();
        EXPECT_TRUE(r.Bytes.isEmpty());
    }
}

TEST(InputFile, RefusesAFileAboveItsBoundBeforeReadingIt) {
    testutil::ScratchDir dir;
    // 3 GiB of holes: read whole it would take 3 GiB of memory.
    const QByteArray name = NativeName(dir.path("huge.jpg"));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // off_t(3) << 30 is 3221225472 bytes, the number the problem text must quote; ftruncate leaves
    // the file sparse, so no disk is filled.
    ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);
    ::close(fd);
    const TInputFile r = ReadInputFile(dir.path("huge.jpg"), InputLimit::kPicture);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Error, EFBIG);
    EXPECT_TRUE(r.Problem.contains(QStringLiteral("3221225472"))) << r.Problem.toStdString();

    writeFile(dir.path("eleven"), QByteArray(11, 'x'));
    // Eleven bytes fail a bound of 10 but pass a bound of 11, so the bound is inclusive.
    EXPECT_EQ(ReadInputFile(dir.path("eleven"), 10).Error, EFBIG);
    EXPECT_TRUE(ReadInputFile(dir.path("eleven"), 11).Ok());
}

TEST(InputFile, AStreamIsReadUpToItsBound) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "0123456789", 10), 10);
    ::close(pipeFds[1]);
    const TInputFile r = ReadInputStream(pipeFds[0], 10);
    ::close(pipeFds[0]);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.Bytes, QByteArray("0123456789"));

    // /dev/zero never ends: the read stops just past the bound.
    const int zero = ::open("/dev/zero", O_RDONLY);
    ASSERT_GE(zero, 0);
    const TInputFile endless = ReadInputStream(zero, 1 << 20);
    ::close(zero);
    EXPECT_EQ(endless.Error, EFBIG);
}
