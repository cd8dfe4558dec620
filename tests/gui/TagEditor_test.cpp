// The tag editor in the real window, offscreen: two files selected show their shared values
// and the keep marker for the others; a save writes only the edited box into both files
// (everything else stays as an independent reader sees it); Undo puts the tags back; TAG
// Copy / Paste moves a whole tag set.

#include "GuiSupport.h"

#include "filelist/ListColumns.h"
#include "filelist/RecordList.h"
#include "fileops/Operation.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/MainWindow.h"
#include "gui/RenameCommands.h"
#include "gui/TagEditorCommands.h"
#include "gui/TagEditorPage.h"
#include "service/ReadMetaData.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace guitest;

namespace {

QJsonObject mutagenView(const QString& path) {
    const auto m = testutil::python("import mutagen,sys,json\nf=mutagen.File(sys.argv[1])\n"
                                    "print(json.dumps({k: str(v) for k, v in sorted(f.tags.items())}))",
                                    {path});
    return QJsonDocument::fromJson(m.out).object();
}

// A window over three fixtures with the tag editor shown.
struct EditorWindow : MusicWindow {
    EditorWindow() : MusicWindow({"mp3_id3v24.mp3", "flac.flac", "vorbis.ogg"}, QSize(1200, 760)) {
        window->sideTabs()->setCurrentWidget(window->tagEditorPage());
    }
    bool idle() { return MusicWindow::idle() && !window->tagCommands()->isRunning(); }
};

} // namespace

TEST(TagEditorWindow, MultiFileSaveChangesOnlyTheEditedBoxAndUndoes) {
    application();
    EditorWindow w;
    TTagEditorPage* page = w.window->tagEditorPage();
    const QString mp3 = w.files[0], flac = w.files[1];
    w.select({mp3, flac});
    EXPECT_EQ(page->box("ALBUM")->text(), "Test Album");
    EXPECT_EQ(page->box("TITLE")->text(), TTagEditorPage::KeepMarker()); // the titles differ
    page->grab().save(artifactPath(QStringLiteral("tag-editor-two-files.png")));
    const QJsonObject mp3Before = testutil::haveMutagen() ? mutagenView(mp3) : QJsonObject();
    const QString flacTitle = ReadMetaData(flac).GetField("TITLE");

    page->box("ALBUM")->setText(QStringLiteral("Other Album"));
    page->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return w.idle(); }));
    EXPECT_TRUE(w.window->tagCommands()->failures().isEmpty())
        << w.window->tagCommands()->failures().join('\n').toStdString();
    EXPECT_EQ(ReadMetaData(mp3).GetField("ALBUM"), "Other Album");
    EXPECT_EQ(ReadMetaData(flac).GetField("ALBUM"), "Other Album");
    EXPECT_EQ(ReadMetaData(flac).GetField("TITLE"), flacTitle);
    EXPECT_EQ(ReadMetaData(flac, true).Pictures.size(), 1);
    EXPECT_EQ(w.list.At(w.list.IndexOfName(mp3)).GetField("ALBUM"), "Other Album"); // the list follows
    if (testutil::haveMutagen()) {
        QJsonObject after = mutagenView(mp3), before = mp3Before;
        EXPECT_EQ(after.take("TALB").toString(), "Other Album");
        before.remove("TALB");
        EXPECT_EQ(after, before);
    }

    QAction* undo = w.window->renameCommands()->undoAction();
    w.window->renameCommands()->updateUndo();
    ASSERT_TRUE(undo->isEnabled());
    EXPECT_TRUE(undo->toolTip().contains(QStringLiteral("tags")));
    undo->trigger();
    ASSERT_TRUE(waitFor([&] { return !w.window->renameCommands()->isRunning() && w.idle(); }));
    EXPECT_EQ(ReadMetaData(mp3).GetField("ALBUM"), "Test Album");
    EXPECT_EQ(ReadMetaData(flac).GetField("ALBUM"), "Test Album");
    if (testutil::haveMutagen()) {
        EXPECT_EQ(mutagenView(mp3), mp3Before);
    }
}

TEST(TagEditorWindow, LockedTrackCountsUpAndCopyPaste) {
    application();
    EditorWindow w;
    TTagEditorPage* page = w.window->tagEditorPage();
    w.select({w.files[0]});
    page->box("TRACK")->setText(QStringLiteral("7"));
    page->setLocked(QStringLiteral("TRACK"), true);
    w.select({w.files[1]});
    EXPECT_EQ(page->box("TRACK")->text(), "8");

    // Copy the mp3's tags and paste them onto the ogg: the ogg gets its title and picture.
    w.select({w.files[0]});
    w.window->tagCommands()->copyTags();
    ASSERT_EQ(w.window->tagCommands()->tagClipboard().size(), 1);
    w.select({w.files[2]});
    w.window->tagCommands()->pasteTags();
    ASSERT_TRUE(waitFor([&] { return w.idle(); }));
    const TMetaData pasted = ReadMetaData(w.files[2], true);
    EXPECT_EQ(pasted.GetField("TITLE"), ReadMetaData(w.files[0]).GetField("TITLE"));
    EXPECT_EQ(pasted.Pictures.size(), 1);
}

// The list menu's batch cover commands: extract writes the picture files beside the music,
// insert gives the file without a cover the picture file, and leaves the others alone.
TEST(TagEditorWindow, BatchCoverCommands) {
    application();
    EditorWindow w;
    TTagEditorCommands* commands = w.window->tagCommands();
    commands->setCoverTemplate(QStringLiteral("%filename%"));
    commands->setReplaceChoice([](const QString&, const QString&) { return std::optional<bool>(false); });
    w.select({w.files[0], w.files[1]});
    commands->extractCovers();
    ASSERT_TRUE(waitFor([&] { return w.idle(); }));
    EXPECT_TRUE(QFileInfo::exists(w.dir.path("music/flac.jpg")));
    EXPECT_TRUE(QFileInfo::exists(w.dir.path("music/mp3_id3v24.jpg")));

    // The ogg has no cover; its picture file is named like it.
    ASSERT_TRUE(QFile::copy(w.dir.path("music/flac.jpg"), w.dir.path("music/vorbis.jpg")));
    const QByteArray flacBytes = [&] {
        QFile f(w.files[1]);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    w.select({w.files[1], w.files[2]});
    commands->insertCovers();
    ASSERT_TRUE(waitFor([&] { return w.idle(); }));
    EXPECT_EQ(ReadMetaData(w.files[2], true).Pictures.size(), 1);
    QFile flac(w.files[1]);
    ASSERT_TRUE(flac.open(QIODevice::ReadOnly));
    EXPECT_EQ(flac.readAll(), flacBytes); // it had a cover: not touched
}

// Typing into a cell: the title column writes that one field, the file name column renames the
// file in its folder (a name with "/" is refused and nothing changes); each is one Undo.
TEST(TagEditorWindow, EditingCellsOfTheList) {
    application();
    EditorWindow w;
    TFileListModel* model = w.window->fileModel();
    const QString flac = w.files[1];
    const int record = w.list.IndexOfName(flac);
    const QString artist = ReadMetaData(flac).GetField("ARTIST");
    EXPECT_TRUE(model->flags(model->indexOfRecord(record, lcTitle)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->indexOfRecord(record, lcLength)) & Qt::ItemIsEditable);

    model->setData(model->indexOfRecord(record, lcTitle), QStringLiteral("  Typed title "), Qt::EditRole);
    EXPECT_EQ(ReadMetaData(flac).GetField("TITLE"), "Typed title");
    EXPECT_EQ(ReadMetaData(flac).GetField("ARTIST"), artist);
    EXPECT_EQ(w.list.At(record).GetField("TITLE"), "Typed title");

    model->setData(model->indexOfRecord(record, lcFilename), QStringLiteral("renamed.flac"), Qt::EditRole);
    const QString renamed = w.dir.path("music/renamed.flac");
    EXPECT_TRUE(QFileInfo::exists(renamed));
    EXPECT_EQ(w.list.At(record).Name, renamed);

    w.window->renameCommands()->updateUndo();
    w.window->renameCommands()->undoAction()->trigger();
    ASSERT_TRUE(waitFor([&] { return !w.window->renameCommands()->isRunning() && w.idle(); }));
    EXPECT_TRUE(QFileInfo::exists(flac));
    EXPECT_EQ(w.list.At(record).Name, flac);
}

// The read menu reads the selection again under another tag; a picture dropped on the page
// becomes the picture to save; a field row locked by a double click keeps its value.
TEST(TagEditorWindow, ReadModeDropAndFieldLock) {
    application();
    EditorWindow w;
    TTagEditorPage* page = w.window->tagEditorPage();
    TTagEditorCommands* commands = w.window->tagCommands();
    const int mode = ReadMode();
    w.select({w.files[0]});
    EXPECT_EQ(page->box("TITLE")->text(), ReadMetaData(w.files[0]).GetField("TITLE"));
    commands->setReadMode(rmID3v1); // the file has no ID3v1 tag
    EXPECT_EQ(page->box("TITLE")->text(), "");
    EXPECT_EQ(w.list.At(w.list.IndexOfName(w.files[0])).GetField("TITLE"), "");
    commands->setReadMode(mode);
    EXPECT_FALSE(page->box("TITLE")->text().isEmpty());

    emit page->picturesDropped({testutil::fixturePath("cover.png")});
    EXPECT_TRUE(commands->state().IsPictureEdited());

    const QString title = ReadMetaData(w.files[0]).GetField("TITLE");
    QTreeWidgetItem* row = page->fieldList()->findItems("TITLE", Qt::MatchExactly).value(0);
    ASSERT_NE(row, nullptr);
    emit page->fieldList()->itemDoubleClicked(row, 0);
    EXPECT_TRUE(page->isFieldLocked("TITLE"));
    w.select({w.files[2]});
    ASSERT_NE(ReadMetaData(w.files[2]).GetField("TITLE"), title);
    QTreeWidgetItem* kept = page->fieldList()->findItems("TITLE", Qt::MatchExactly).value(0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text(1), title);
}
