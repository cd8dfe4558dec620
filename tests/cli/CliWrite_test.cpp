// write and remove-tags through the built vellumtone-cli.

#include "common/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;

namespace {
QJsonObject readJson(const QString& path, const QStringList& extra = {}) {
    const auto r = testutil::run(cliPath(), QStringList{"read", "--json"} + extra + QStringList{path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out.trimmed()).object();
}
} // namespace

TEST(CliWrite, SetAndRemoveFieldsAcrossKinds) {
    testutil::ScratchDir dir;
    const QStringList names = {"mp3_id3v23.mp3", "flac.flac", "vorbis.ogg",
                               "aac.m4a",        "wma.wma",   "wavpack.wv"};
    QStringList paths;
    for (const QString& n : names) paths << dir.copy(fixturePath(n));
    const auto r = testutil::run(cliPath(), QStringList{"write", "--set", "TITLE=Новое имя", "--set",
                                                        "album=Second", "--remove", "COMMENT"} +
                                                paths);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    for (const QString& p : paths) {
        // APE mode: WavPack keeps its fields in APEv2, which only that mode shows.
        const QJsonObject fields = readJson(p, {"--read-mode", "ape"})["fields"].toObject();
        EXPECT_EQ(fields["TITLE"].toString(), "Новое имя") << p.toStdString();
        EXPECT_EQ(fields["ALBUM"].toString(), "Second") << p.toStdString();
        EXPECT_FALSE(fields.contains("COMMENT")) << p.toStdString();
    }
    if (testutil::haveMutagen()) {
        for (const QString& p : paths) {
            const auto m = testutil::python("import mutagen,sys\nf=mutagen.File(sys.argv[1])\n"
                                            "print(any('Новое имя' in str(v) for v in f.tags.values()) "
                                            "if hasattr(f.tags,'values') else False)",
                                            {p});
            EXPECT_EQ(m.out.trimmed(), "True") << p.toStdString() << m.err.toStdString();
        }
    }
}

TEST(CliWrite, CoverReplacesPictures) {
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(fixturePath("mp3_cbr.mp3"));
    const auto r = testutil::run(cliPath(), {"write", "--cover", fixturePath("cover.png"), mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = readJson(mp3, {"--pictures"});
    const auto pictures = o["pictures"].toArray();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].toObject()["mime"].toString(), "image/png");
    EXPECT_EQ(pictures[0].toObject()["type"].toInt(), 3);
    EXPECT_EQ(pictures[0].toObject()["size"].toInteger(), QFileInfo(fixturePath("cover.png")).size());
}

TEST(CliWrite, FailuresAreReportedAndOthersGoOn) {
    testutil::ScratchDir dir;
    const QString good = dir.copy(fixturePath("mp3_cbr.mp3"));
    const QString text = dir.path("notes.txt");
    ASSERT_TRUE(testutil::writeFile(text, "not music"));
    const QString missing = dir.path("gone.mp3");
    const auto r = testutil::run(cliPath(), {"write", "--set", "TITLE=x", missing, text, good});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("gone.mp3: No such file")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("notes.txt: Not a supported music file")) << r.err.toStdString();
    EXPECT_EQ(readJson(good)["fields"].toObject()["TITLE"].toString(), "x");
    EXPECT_EQ(testutil::readFile(text), "not music");
    EXPECT_EQ(testutil::run(cliPath(), {"write", good}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"write", "--set", "novalue", good}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"write", "--write-mode", "id3v7", "--set", "A=b", good}).exitCode, 2);
}

TEST(CliWrite, RemoveTagsUnderTheWriteMode) {
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(fixturePath("mp3_apev2.mp3")); // APEv2 + ID3v1
    // ID3v1 only: the APE tag stays.
    auto r = testutil::run(cliPath(), {"remove-tags", "--write-mode", "id3v1", mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readJson(mp3, {"--read-mode", "ape"})["tagver"].toString(), "apev2");
    r = testutil::run(cliPath(), {"remove-tags", "--write-mode", "all", "--json", mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.trimmed()).object();
    EXPECT_TRUE(o["fields"].toObject().isEmpty());
    EXPECT_EQ(testutil::sha256OfRange(mp3, 0), testutil::sha256OfRange(fixturePath("mp3_cbr.mp3"), 0));
}
