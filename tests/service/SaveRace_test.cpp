// A save whose file another program changes between the save's read and its write: an edit
// notices, reads the file again and makes its change on what the file holds now, so neither
// change is lost; a save of a whole record, which cannot tell the other change from its own,
// fails with the reason, as does an edit of a file that keeps changing.

#include "ServiceSupport.h"
#include "common/TestUtil.h"
#include "probe/FileKinds.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace servicetest;

namespace {

// Another program: mutagen sets the artist, taking no lock of ours.
void setArtistWithMutagen(const QString& path, const QString& artist) {
    const auto r = testutil::python("import sys\nfrom mutagen.id3 import ID3, TPE1\nt=ID3(sys.argv[1])\n"
                                    "t.add(TPE1(encoding=3, text=[sys.argv[2]]))\nt.save(sys.argv[1], v1=1)",
                                    {path, artist});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST(SaveRace, EditIsMadeAnewOnTheChangeOfAnotherProgram) {
    VELLUM_REQUIRE_MUTAGEN();
    for (const bool growing : {false, true}) {
        SCOPED_TRACE(growing ? "rewritten" : "in place");
        testutil::ScratchDir dir;
        const QString mp3 = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"));
        int calls = 0;
        // Called once the save has read the file and before it writes it.
        SetUndoRecorder([&](const TMetaData&) {
            if (calls++ == 0) setArtistWithMutagen(mp3, "Their Artist");
        });
        const auto reset = qScopeGuard([] { SetUndoRecorder({}); });
        const QString title = growing ? QString(5000, QLatin1Char('t')) : QStringLiteral("Our Title");
        const auto setTitle = [&](TMetaData& r) { r.SetField("TITLE", title); };
        QString error;
        ASSERT_TRUE(EditMetaData(mp3, false, setTitle, false, true, &error, wmID3v2)) << error.toStdString();
        EXPECT_EQ(calls, 2) << "read again after the other program's change";
        const QJsonObject tags = mutagenTags(mp3, "id3");
        EXPECT_EQ(tags["title"].toString(), title);
        EXPECT_EQ(tags["artist"].toString(), "Their Artist");
    }
}

TEST(SaveRace, WholeRecordSaveFailsOnTheChangeOfAnotherProgram) {
    VELLUM_REQUIRE_MUTAGEN();
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"));
    TMetaData record = ReadMetaData(mp3);
    record.SetField("TITLE", "Our Title");
    SetUndoRecorder([&](const TMetaData&) { setArtistWithMutagen(mp3, "Their Artist"); });
    const auto reset = qScopeGuard([] { SetUndoRecorder({}); });
    QString error;
    EXPECT_FALSE(SaveMetaData(mp3, 0, record, false, true, &error, wmID3v2));
    EXPECT_TRUE(error.contains("was changed by another program since it was read")) << error.toStdString();
    const QJsonObject tags = mutagenTags(mp3, "id3");
    EXPECT_EQ(tags["artist"].toString(), "Their Artist");
    EXPECT_NE(tags["title"].toString(), "Our Title");
}

TEST(SaveRace, FileThatKeepsChangingFailsTheSaveAndKeepsTheirChange) {
    VELLUM_REQUIRE_MUTAGEN();
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"));
    int calls = 0;
    SetUndoRecorder(
        [&](const TMetaData&) { setArtistWithMutagen(mp3, QStringLiteral("Theirs %1").arg(++calls)); });
    const auto reset = qScopeGuard([] { SetUndoRecorder({}); });
    const auto setTitle = [](TMetaData& r) { r.SetField("TITLE", "Our Title"); };
    QString error;
    EXPECT_FALSE(EditMetaData(mp3, false, setTitle, false, true, &error, wmID3v2));
    EXPECT_TRUE(error.contains("was changed by another program since it was read")) << error.toStdString();
    EXPECT_EQ(calls, 3);
    const QJsonObject tags = mutagenTags(mp3, "id3");
    EXPECT_EQ(tags["artist"].toString(), QStringLiteral("Theirs %1").arg(calls));
    EXPECT_NE(tags["title"].toString(), "Our Title");
}

} // namespace
