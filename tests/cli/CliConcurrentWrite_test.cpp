// Two vellumtone-cli processes writing one file at the same time: one sets the title and a
// new cover, the other the artist. Every time, both changes must be in the file (read with
// mutagen) and both processes must say so.

#include "common/TestUtil.h"

#include <QProcess>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;

TEST(CliConcurrentWrite, TwoWritersOfOneFileBothKeepTheirChange) {
    VELLUM_REQUIRE_MUTAGEN();
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(fixturePath("mp3_id3v23.mp3"));
    const QStringList covers = {fixturePath("cover.jpg"), fixturePath("cover.png")};
    constexpr int kPairs = 50;
    int lost = 0;
    for (int i = 0; i < kPairs; ++i) {
        SCOPED_TRACE(i);
        const QString title = QStringLiteral("Title %1").arg(i);
        const QString artist = QStringLiteral("Artist %1").arg(i);
        QProcess first;
        QProcess second;
        first.start(cliPath(), {"write", "--set", "TITLE=" + title, "--cover", covers[i % 2], mp3});
        second.start(cliPath(), {"write", "--set", "ARTIST=" + artist, mp3});
        ASSERT_TRUE(first.waitForFinished(120000));
        ASSERT_TRUE(second.waitForFinished(120000));
        EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        const auto m = testutil::python("import sys\nfrom mutagen.id3 import ID3\nt=ID3(sys.argv[1])\n"
                                        "print(t['TIT2'].text[0]); print(t['TPE1'].text[0]); "
                                        "print(len(t.getall('APIC')))",
                                        {mp3});
        ASSERT_EQ(m.exitCode, 0) << m.err.toStdString();
        const QStringList seen = QString::fromUtf8(m.out).trimmed().split('\n');
        const bool both = seen.value(0) == title && seen.value(1) == artist && seen.value(2) == "1";
        EXPECT_TRUE(both) << seen.join(" | ").toStdString();
        lost += both ? 0 : 1;
    }
    std::printf("[          ] %d of %d pairs lost a change\n", lost, kPairs);
}
