// The undo journal on fixture copies: tag states, moves and renames taken back, newest first,
// from the disk alone (a new journal object stands for a new process).

#include "renamer/UndoJournal.h"

#include "common/TestUtil.h"
#include "model/NativeName.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>

using testutil::fixturePath;

namespace {

struct TRecorded {
    QStringList keys;
    QStringList values;
    QList<QByteArray> pictures;
};

TRecorded fieldsOf(const QString& path) {
    const TMetaData r = ReadMetaData(path, true);
    TRecorded out;
    for (const TTagField& f : r.Fields) {
        out.keys << f.id;
        out.values << f.value;
    }
    for (const TEmbeddedArt& p : r.Pictures) out.pictures << p.PData;
    return out;
}

bool same(const TRecorded& a, const TRecorded& b) {
    return a.keys == b.keys && a.values == b.values && a.pictures == b.pictures;
}

// Saves a new title (and drops the pictures) with the journal recording.
void saveTitle(TUndoJournal& journal, const QString& path, const QString& title) {
    SetUndoRecorder([&](const TMetaData& previous) { EXPECT_TRUE(journal.RecordTagState(previous)); });
    const auto stop = qScopeGuard([] { SetUndoRecorder({}); });
    TMetaData r = ReadMetaData(path, true);
    r.SetField(QStringLiteral("TITLE"), title);
    r.ClearPictures();
    QString error;
    ASSERT_TRUE(SaveMetaData(path, kSaveNormal, r, false, false, &error)) << error.toStdString();
}

} // namespace

TEST(UndoJournal, TagUndoRestoresEveryFieldAndPictureAndCanBeUndoneAgain) {
    testutil::ScratchDir dir;
    const QStringList files = {dir.copy(fixturePath("mp3_id3v23.mp3")), dir.copy(fixturePath("flac.flac")),
                               dir.copy(fixturePath("aac.m4a"))};
    // A cover on the MP3, so that pictures travel through the journal too.
    {
        TMetaData r = ReadMetaData(files[0], true);
        TEmbeddedArt art;
        art.MIME = QStringLiteral("image/png");
        art.PType = 3;
        art.PData = testutil::readFile(fixturePath("cover.png"));
        r.AddPicture(art);
        ASSERT_TRUE(SaveMetaData(files[0], kSaveNormal, r, false, false));
    }
    QList<TRecorded> before;
    for (const QString& f : files) before << fieldsOf(f);

    TUndoJournal journal(dir.path("undo"));
    ASSERT_TRUE(journal.Start(TUndoJournal::TContent::Tags, QStringLiteral("write 3 files")));
    for (const QString& f : files) saveTitle(journal, f, QStringLiteral("Changed"));
    QList<TRecorded> after;
    for (const QString& f : files) after << fieldsOf(f);
    ASSERT_FALSE(same(before[0], after[0]));

    // Another process: only the disk tells what to undo.
    TUndoJournal later(dir.path("undo"));
    EXPECT_EQ(later.Content(), TUndoJournal::TContent::Tags);
    EXPECT_EQ(later.Description(), "write 3 files");
    const auto report = later.Undo();
    EXPECT_TRUE(report.Refusal.isEmpty()) << report.Refusal.toStdString();
    EXPECT_EQ(report.Outcomes.size(), 3);
    EXPECT_EQ(report.Failed(), 0);
    for (int i = 0; i < files.size(); ++i) EXPECT_TRUE(same(fieldsOf(files[i]), before[i])) << i;

    // The states the undo replaced are the new journal: undo again makes the change again.
    EXPECT_EQ(later.Content(), TUndoJournal::TContent::Tags);
    EXPECT_EQ(later.Undo().Failed(), 0);
    for (int i = 0; i < files.size(); ++i) EXPECT_TRUE(same(fieldsOf(files[i]), after[i])) << i;
}

TEST(UndoJournal, RenamesGoBackNewestFirstAndFailuresStayForAnotherTry) {
    testutil::ScratchDir dir;
    const QString a = dir.copy(fixturePath("mp3_cbr.mp3"), "a.mp3");
    const QString b = dir.copy(fixturePath("flac.flac"), "b.flac");
    const QString folder = dir.path("old folder");
    ASSERT_TRUE(MakeFolders(folder));
    ASSERT_TRUE(testutil::writeFile(folder + "/inside.txt", "x"));

    TUndoJournal journal(dir.path("undo"));
    ASSERT_TRUE(journal.Start(TUndoJournal::TContent::Files, QStringLiteral("rename")));
    // a.mp3 -> x.mp3 -> sub/y.mp3 (two steps of one file), b.flac -> c.flac, a folder renamed.
    const QList<std::tuple<TUndoJournal::TEntryKind, QString, QString>> steps = {
        {TUndoJournal::TEntryKind::FileRename, a, dir.path("x.mp3")},
        {TUndoJournal::TEntryKind::FileMove, dir.path("x.mp3"), dir.path("sub/y.mp3")},
        {TUndoJournal::TEntryKind::FileRename, b, dir.path("c.flac")},
        {TUndoJournal::TEntryKind::FolderRename, folder, dir.path("new folder")},
    };
    for (const auto& [kind, from, to] : steps) {
        ASSERT_TRUE(journal.RecordFileOperation(kind, from, to));
        QString error;
        ASSERT_TRUE(MoveBackWithoutReplacing(from, to, &error)) << error.toStdString();
    }
    // Something took b.flac's old name meanwhile: that one must not be replaced.
    ASSERT_TRUE(testutil::writeFile(b, "someone else's file"));

    TUndoJournal later(dir.path("undo"));
    auto report = later.Undo();
    ASSERT_EQ(report.Outcomes.size(), 4);
    EXPECT_EQ(report.Outcomes[0].Entry.Kind, TUndoJournal::TEntryKind::FolderRename); // newest first
    EXPECT_EQ(report.Failed(), 1);
    EXPECT_FALSE(report.Outcomes[1].Restored);
    EXPECT_TRUE(report.Outcomes[1].Problem.contains("not replaced"))
        << report.Outcomes[1].Problem.toStdString();
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(testutil::readFile(a), testutil::readFile(fixturePath("mp3_cbr.mp3")));
    EXPECT_FALSE(QFileInfo::exists(dir.path("x.mp3")));
    EXPECT_TRUE(QFileInfo::exists(folder + "/inside.txt"));
    EXPECT_EQ(testutil::readFile(b), "someone else's file");
    EXPECT_EQ(testutil::readFile(dir.path("c.flac")), testutil::readFile(fixturePath("flac.flac")));

    // Only the failed entry stays; once its way is clear it goes back too.
    ASSERT_EQ(later.Entries().size(), 1);
    ASSERT_TRUE(QFile::remove(b));
    report = later.Undo();
    EXPECT_EQ(report.Failed(), 0);
    EXPECT_EQ(testutil::readFile(b), testutil::readFile(fixturePath("flac.flac")));
    EXPECT_EQ(later.Content(), TUndoJournal::TContent::Empty);
    EXPECT_EQ(later.Undo().Refusal, "There is nothing to undo");
}

// Entries are written before the change: a command killed between the two left an entry for a
// move that never happened, which undo takes as already back.
TEST(UndoJournal, AnEntryWhoseChangeNeverHappenedIsAlreadyBack) {
    testutil::ScratchDir dir;
    const QString a = dir.copy(fixturePath("mp3_cbr.mp3"), "a.mp3");
    TUndoJournal journal(dir.path("undo"));
    ASSERT_TRUE(journal.Start(TUndoJournal::TContent::Files, QStringLiteral("move")));
    ASSERT_TRUE(journal.RecordFileOperation(TUndoJournal::TEntryKind::FileMove, a, dir.path("b/a.mp3")));
    const auto report = TUndoJournal(dir.path("undo")).Undo();
    EXPECT_EQ(report.Failed(), 0);
    EXPECT_TRUE(QFileInfo::exists(a));
}

TEST(UndoJournal, ACommandTooLargeToKeepSaysSoAndUndoesNothing) {
    testutil::ScratchDir dir;
    const QString a = dir.copy(fixturePath("mp3_id3v23.mp3"), "a.mp3");
    const QString b = dir.copy(fixturePath("mp3_id3v24.mp3"), "b.mp3");
    TUndoJournal journal(dir.path("undo"));
    journal.SetSizeLimit(200); // smaller than one record
    ASSERT_TRUE(journal.Start(TUndoJournal::TContent::Tags, QStringLiteral("write")));
    QString why;
    SetUndoRecorder([&](const TMetaData& previous) { journal.RecordTagState(previous, &why); });
    const auto stop = qScopeGuard([] { SetUndoRecorder({}); });
    for (const QString& f : {a, b}) {
        TMetaData r = ReadMetaData(f);
        r.SetField(QStringLiteral("TITLE"), QStringLiteral("Changed"));
        ASSERT_TRUE(SaveMetaData(f, kSaveNormal, r, false, true)); // the write itself goes on
    }
    EXPECT_TRUE(why.contains("cannot be undone")) << why.toStdString();
    const auto report = TUndoJournal(dir.path("undo")).Undo();
    EXPECT_TRUE(report.Outcomes.isEmpty());
    EXPECT_TRUE(report.Refusal.contains("cannot be undone")) << report.Refusal.toStdString();
    EXPECT_EQ(ReadMetaData(a).GetField("TITLE"), "Changed");
}

TEST(UndoJournal, ANewerCommandTakesTheJournalOver) {
    testutil::ScratchDir dir;
    TUndoJournal first(dir.path("undo"));
    TUndoJournal second(dir.path("undo"));
    ASSERT_TRUE(first.Start(TUndoJournal::TContent::Files, QStringLiteral("first")));
    ASSERT_TRUE(second.Start(TUndoJournal::TContent::Files, QStringLiteral("second")));
    QString why;
    EXPECT_FALSE(
        first.RecordFileOperation(TUndoJournal::TEntryKind::FileRename, dir.path("a"), dir.path("b"), &why));
    EXPECT_TRUE(why.contains("Another command")) << why.toStdString();
    EXPECT_EQ(TUndoJournal(dir.path("undo")).Description(), "second");
}
