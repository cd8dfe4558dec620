// Running rename plans on scratch files: what moves, what stays when something changed since
// the preview, cancelling, the journal noting every move first, and folder renames by tag.

#include "renamer/RenameRun.h"

#include "common/TestUtil.h"
#include "fileops/Operation.h"
#include "model/FieldKeys.h"
#include "model/NativeName.h"
#include "renamer/UndoJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace FieldKey;

namespace {

TMetaData record(const QString& path, const QString& artist, const QString& title) {
    TMetaData r;
    r.Name = path;
    if (!artist.isEmpty()) r.SetField(kArtist, artist);
    if (!title.isEmpty()) r.SetField(kTitle, title);
    return r;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TRenameOptions pattern(const QString& text) {
    TRenameOptions o;
    o.Pattern = text;
    o.SupportExtensions = QStringLiteral("*.cdg");
    return o;
}

} // namespace

// A name taken after the preview keeps the file (and its companion) where they are; the other
// files move, and the journal holds exactly the moves that were made.
TEST(RenameRun, TakenSincePreviewStaysAndJournalHoldsTheMoves) {
    testutil::ScratchDir dir;
    for (const char* name : {"a.mp3", "a.cdg", "b.mp3", "b.cdg"})
        ASSERT_TRUE(testutil::writeFile(dir.path(name), name));
    const QList<TMetaData> records = {record(dir.path("a.mp3"), "X", "One"),
                                      record(dir.path("b.mp3"), "X", "Two")};
    TRenamePlan plan = PlanRename(records, pattern("%artist% - %title%"));
    ASSERT_EQ(plan.Rows.size(), 4);
    ASSERT_TRUE(testutil::writeFile(dir.path("X - One.mp3"), "arrived meanwhile"));

    TUndoJournal journal(dir.path("undo"));
    ASSERT_TRUE(journal.Start(TUndoJournal::TContent::Files, QStringLiteral("rename")));
    RunRenamePlan(plan, &journal);
    EXPECT_EQ(plan.Rows[0].Status, TRenameStatus::Exists);
    EXPECT_EQ(plan.Rows[1].Status, TRenameStatus::NotReached); // its companion
    EXPECT_EQ(plan.Rows[2].Status, TRenameStatus::Done);
    EXPECT_EQ(plan.Rows[3].Status, TRenameStatus::Done);
    EXPECT_EQ(contentOf(dir.path("X - One.mp3")), "arrived meanwhile");
    EXPECT_EQ(contentOf(dir.path("a.mp3")), "a.mp3");
    EXPECT_EQ(contentOf(dir.path("a.cdg")), "a.cdg");
    EXPECT_EQ(contentOf(dir.path("X - Two.cdg")), "b.cdg");
    EXPECT_EQ(plan.Refused(), 1);

    // Every move was noted before the first was made; the two not made are taken back, so
    // that undo never moves the file that took a name meanwhile.
    const QList<TUndoJournal::TEntry> entries = journal.Entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].OldPath, dir.path("b.mp3"));
    ASSERT_TRUE(QFile::remove(dir.path("a.mp3")));
    const TUndoJournal::TUndoReport undo = journal.Undo();
    EXPECT_EQ(undo.Failed(), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.path("a.mp3")));
    EXPECT_EQ(contentOf(dir.path("b.mp3")), "b.mp3");
    EXPECT_EQ(contentOf(dir.path("b.cdg")), "b.cdg");
    EXPECT_EQ(contentOf(dir.path("X - One.mp3")), "arrived meanwhile");
}

// Nothing moves that the journal could not note: a command that cannot be undone changes nothing.
TEST(RenameRun, UnjournalledMovesAreNotMade) {
    testutil::ScratchDir dir;
    ASSERT_TRUE(testutil::writeFile(dir.path("a.mp3"), "a"));
    TRenamePlan plan = PlanRename({record(dir.path("a.mp3"), "X", "One")}, pattern("%title%"));
    TUndoJournal notStarted(dir.path("undo"));
    RunRenamePlan(plan, &notStarted);
    EXPECT_EQ(plan.Rows[0].Status, TRenameStatus::Failed);
    EXPECT_FALSE(plan.Rows[0].Message.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.path("a.mp3")));
}

// Cancelling between files keeps what was moved and leaves the rest untouched.
TEST(RenameRun, CancelStopsBetweenFiles) {
    testutil::ScratchDir dir;
    QList<TMetaData> records;
    for (int i = 0; i < 4; ++i) {
        const QString path = dir.path(QStringLiteral("%1.mp3").arg(i));
        ASSERT_TRUE(testutil::writeFile(path, "x"));
        records << record(path, "X", QStringLiteral("T%1").arg(i));
    }
    TRenamePlan plan = PlanRename(records, pattern("%title%"));
    TOperation op;
    ASSERT_TRUE(op.Start(QStringLiteral("Renaming"), 4));
    QObject::connect(
        &op, &TOperation::ProgressChanged, &op,
        [&](int done, int) {
            if (done == 2) op.Cancel();
        },
        Qt::DirectConnection);
    RunRenamePlan(plan, nullptr, &op);
    op.Finish();
    QStringList statuses;
    for (const TRenameRow& row : plan.Rows) statuses << StatusName(row.Status);
    EXPECT_EQ(statuses, (QStringList{"done", "done", "not-reached", "not-reached"}));
    EXPECT_TRUE(QFileInfo::exists(dir.path("T1.mp3")));
    EXPECT_TRUE(QFileInfo::exists(dir.path("2.mp3")));
}

// Folder renames by tag: one row per folder (its first file decides), the built-in defaults
// for empty tags, a folder inside a renamed one follows it, and undo restores both.
TEST(RenameRun, FolderRenameByTag) {
    testutil::ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path("a/b")));
    ASSERT_TRUE(testutil::writeFile(dir.path("a/1.mp3"), "1"));
    ASSERT_TRUE(testutil::writeFile(dir.path("a/2.mp3"), "2"));
    ASSERT_TRUE(testutil::writeFile(dir.path("a/b/3.mp3"), "3"));
    TMetaData withAlbum = record(dir.path("a/1.mp3"), "Band", "");
    withAlbum.SetField(kAlbum, "Live/Loud?");
    const QList<TMetaData> records = {withAlbum, record(dir.path("a/2.mp3"), "Other", ""),
                                      record(dir.path("a/b/3.mp3"), "", "")};
    TRenamePlan plan = PlanFolderRename(records, QStringLiteral("%albumartist% - %album% (%year%)"));
    ASSERT_EQ(plan.Rows.size(), 2);
    EXPECT_EQ(plan.Rows[0].NewPath, dir.path("Band - Live,Loud! (0000)"));
    // The inner folder, renamed after the outer one, is found under its new parent.
    EXPECT_EQ(plan.Rows[1].OldPath, dir.path("Band - Live,Loud! (0000)/b"));
    EXPECT_EQ(plan.Rows[1].NewPath, dir.path("Band - Live,Loud! (0000)/no Artist - no Album (0000)"));

    TUndoJournal journal(dir.path("undo"));
    ASSERT_TRUE(journal.Start(TUndoJournal::TContent::Files, QStringLiteral("folders")));
    RunFolderRename(plan, &journal);
    EXPECT_EQ(plan.Rows[0].Status, TRenameStatus::Done);
    EXPECT_EQ(plan.Rows[1].Status, TRenameStatus::Done);
    EXPECT_EQ(contentOf(dir.path("Band - Live,Loud! (0000)/no Artist - no Album (0000)/3.mp3")), "3");
    EXPECT_EQ(journal.Undo().Failed(), 0);
    EXPECT_EQ(contentOf(dir.path("a/b/3.mp3")), "3");
    EXPECT_EQ(contentOf(dir.path("a/2.mp3")), "2");

    EXPECT_EQ(RelocatedPath(dir.path("a/b/3.mp3"), dir.path("a"), dir.path("z")), dir.path("z/b/3.mp3"));
    EXPECT_EQ(RelocatedPath(dir.path("ab/3.mp3"), dir.path("a"), dir.path("z")), dir.path("ab/3.mp3"));
}

// A folder planned as emptied that holds a new file by the time of the run is kept.
TEST(RenameRun, EmptiedFolderThatFilledUpIsKept) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv data("XDG_DATA_HOME", dir.path("data"));
    ASSERT_TRUE(QDir().mkpath(dir.path("src/one")));
    ASSERT_TRUE(QDir().mkpath(dir.path("src/two")));
    ASSERT_TRUE(testutil::writeFile(dir.path("src/one/a.mp3"), "a"));
    ASSERT_TRUE(testutil::writeFile(dir.path("src/two/b.mp3"), "b"));
    TRenameOptions o = pattern("%artist%/%title%");
    o.Restructure = true;
    o.DestinationRoot = dir.path("lib");
    o.MoveAll = true;
    o.DeleteEmpty = true;
    TRenamePlan plan = PlanRename(
        {record(dir.path("src/one/a.mp3"), "X", "A"), record(dir.path("src/two/b.mp3"), "X", "B")}, o);
    int emptied = 0;
    for (const TRenameRow& row : plan.Rows) emptied += row.Kind == TRenameRowKind::EmptiedFolder;
    ASSERT_EQ(emptied, 2);
    ASSERT_TRUE(testutil::writeFile(dir.path("src/two/new.txt"), "arrived"));
    RunRenamePlan(plan, nullptr);
    for (const TRenameRow& row : plan.Rows) {
        if (row.OldPath == dir.path("src/one")) {
            EXPECT_EQ(row.Status, TRenameStatus::Removed);
        }
        if (row.OldPath == dir.path("src/two")) {
            EXPECT_EQ(row.Status, TRenameStatus::Kept);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir.path("src/one")));
    EXPECT_EQ(contentOf(dir.path("src/two/new.txt")), "arrived");
    EXPECT_EQ(contentOf(dir.path("lib/X/B.mp3")), "b");
}
