// The renamer page and Undo in the real window, offscreen, on copies of the fixtures: Preview
// fills the results and touches nothing, Rename moves the files and the list follows, Undo
// brings them back; the folder rename by tag moves the open folder and the window follows.

#include "GuiSupport.h"

#include "filelist/RecordList.h"
#include "fileops/Operation.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/MainWindow.h"
#include "gui/RenameCommands.h"
#include "gui/RenamerPage.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace guitest;

namespace {

// A window over three fixtures with the renamer's tab shown.
struct RenamerWindow : MusicWindow {
    RenamerWindow() : MusicWindow({"mp3_id3v24.mp3", "flac.flac", "vorbis.ogg"}) {}
    void selectAll() {
        window->fileList()->selectAll();
        QApplication::processEvents();
    }
    QStringList onDisk(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

TEST(Renamer, PreviewRenameAndUndo) {
    application();
    RenamerWindow w;
    TRenamerPage* page = w.window->renamerPage();
    TRenameCommands* commands = w.window->renameCommands();
    w.window->sideTabs()->setCurrentIndex(1);
    page->setPattern(QStringLiteral("%artist% - %title% (%filename%)"));
    const QStringList before = w.onDisk(w.dir.path("music"));
    ASSERT_EQ(before.size(), 3);
    EXPECT_FALSE(commands->undoAction()->isEnabled());

    w.selectAll();
    page->previewButton()->click();
    EXPECT_EQ(page->resultsView()->topLevelItemCount(), 3);
    EXPECT_EQ(w.onDisk(w.dir.path("music")), before); // a preview changes nothing
    EXPECT_FALSE(commands->undoAction()->isEnabled());
    // The focused file's new name is shown under the box as it will be.
    EXPECT_TRUE(page->previewText().contains(QStringLiteral(" - "))) << page->previewText().toStdString();
    QApplication::processEvents();
    page->resultsView()->window()->grab().save(artifactPath(QStringLiteral("renamer-preview.png")));

    page->renameButton()->click();
    ASSERT_TRUE(waitFor([&] { return w.idle() && !commands->isRunning(); }));
    int done = 0;
    for (const TRenameRow& row : commands->lastPlan().Rows) {
        if (row.Kind != TRenameRowKind::File || row.Status != TRenameStatus::Done) continue;
        ++done;
        EXPECT_TRUE(QFileInfo::exists(row.NewPath)) << row.NewPath.toStdString();
        EXPECT_FALSE(QFileInfo::exists(row.OldPath));
        EXPECT_GE(w.list.IndexOfName(row.NewPath), 0); // the list follows
    }
    EXPECT_EQ(done, 3);
    EXPECT_NE(w.onDisk(w.dir.path("music")), before);
    EXPECT_TRUE(commands->undoAction()->isEnabled());
    EXPECT_TRUE(commands->undoAction()->toolTip().contains(QStringLiteral("renaming")));
    w.window->grab().save(artifactPath(QStringLiteral("renamer-renamed.png")));

    commands->undoAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return w.idle() && !commands->isRunning(); }));
    EXPECT_EQ(w.onDisk(w.dir.path("music")), before);
    for (const QString& file : w.files) EXPECT_GE(w.list.IndexOfName(file), 0) << file.toStdString();
    EXPECT_FALSE(commands->undoAction()->isEnabled()); // renames are undone once
}

TEST(Renamer, FolderRenameMovesTheOpenFolder) {
    application();
    RenamerWindow w;
    TRenameCommands* commands = w.window->renameCommands();
    // Only one file decides: select the mp3.
    QItemSelectionModel* selection = w.window->fileList()->selectionModel();
    const QModelIndex mp3 = w.window->fileModel()->indexOfRecord(w.list.IndexOfName(w.files[0]));
    selection->select(mp3, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The menu: the user's templates, the built-in ones, then the entry that edits the user's.
    commands->setUserFolderTemplates({QStringLiteral("%album% by %artist%")});
    emit commands->folderMenu()->aboutToShow();
    QStringList entries;
    for (QAction* a : commands->folderMenu()->actions())
        if (!a->isSeparator()) entries << a->text();
    ASSERT_EQ(entries.size(), 7);
    EXPECT_EQ(entries.first(), "%album% by %artist%");
    EXPECT_EQ(entries[1], "%year% - %album%");
    EXPECT_EQ(entries.last(), "Edit template...");
    commands->renameFolders(QStringLiteral("%artist% - %album%"));
    ASSERT_TRUE(waitFor([&] { return w.idle() && !commands->isRunning(); }));
    const QString renamed = w.dir.path("Test Artist - Test Album");
    EXPECT_TRUE(QFileInfo::exists(renamed + "/mp3_id3v24.mp3"));
    EXPECT_FALSE(QFileInfo::exists(w.dir.path("music")));
    EXPECT_TRUE(w.window->pathBox()->currentText().startsWith(renamed))
        << w.window->pathBox()->currentText().toStdString();
    for (int i = 0; i < w.list.Count(); ++i) EXPECT_TRUE(w.list.At(i).Name.startsWith(renamed));

    commands->undoAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return w.idle() && !commands->isRunning(); }));
    EXPECT_TRUE(QFileInfo::exists(w.files[1]));
    EXPECT_TRUE(w.window->pathBox()->currentText().startsWith(w.dir.path("music")));
    for (const QString& file : w.files) EXPECT_GE(w.list.IndexOfName(file), 0) << file.toStdString();
}
