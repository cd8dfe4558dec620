// The file list's commands beyond opening a folder: the sort menu (columns without a
// header, the shuffle), the duplicate view and the way back, re-reading under another read
// mode, the folder history buttons, and the scripts list that follows the scripts folder.

#include "GuiSupport.h"

#include "app/AppSession.h"
#include "filelist/FileTree.h"
#include "filelist/ListColumns.h"
#include "filelist/RecordList.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/ListMenu.h"
#include "gui/MainWindow.h"
#include "gui/ScriptsCatalog.h"
#include "model/DisplayFormat.h"
#include "service/ReadMetaData.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace guitest;

namespace {

// Collects the record names into a set, so two lists compare by which files they hold regardless
// of order.
QSet<QString> names(const TRecordList& list) {
    QSet<QString> result;
    for (int i = 0; i < list.Count(); ++i) result.insert(list.At(i).Name);
    return result;
}

// Walks the model's tree in display order and keeps pointers to group nodes only. Take a fresh set
// after any re-sort or view change instead of reusing old pointers.
QList<const TListNode*> groupNodes(const TFileListModel& model) {
    QList<const TListNode*> result;
    for (const TListNode& node : model.tree())
        if (node.IsGroup()) result << &node;
    return result;
}

// Returns the record indices (positions in the TRecordList) of a group's direct children, in the
// order the group shows them.
QList<int> children(const TListNode& group) {
    QList<int> result;
    for (const TListNode& child : group.Children) result << child.Index;
    return result;
}

} // namespace

TEST(ListCommands, SortMenuEntries) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    const TLanguage& lang = session.app.language();

    TSortState state;
    state.Column = kCoverColumn;
    state.Direction = -1;
    const QList<TSortMenuItem> items = SortMenuItems(lang, state);
    QList<int> columns;
    for (const TSortMenuItem& item : items) columns << item.Column;
    QList<int> expected;
    // Expected order: every regular column but the name one, then the cover entry, then the
    // shuffle entry last. So items[size - 2] below is the cover entry.
    for (int c = 0; c < kColumnCount; ++c)
        if (c != lcName) expected << c;
    expected << kCoverColumn << kShuffleColumn;
    EXPECT_EQ(columns, expected);

    for (const TSortMenuItem& item : items) {
        EXPECT_FALSE(item.Caption.isEmpty()) << item.Column;
        // Exactly the entry for the state's column is marked current.
        EXPECT_EQ(item.Current, item.Column == kCoverColumn) << item.Column;
        if (item.Column == lcArtist) {
            EXPECT_EQ(item.Caption, "Artist");
        }
        if (item.Column == kCoverColumn) {
            EXPECT_EQ(item.Caption, "Cover");
        }
        if (item.Column == kShuffleColumn) {
            EXPECT_EQ(item.Caption, ShuffleCaption());
        }
    }
    // The current entry shows its direction; the others only their caption.
    EXPECT_TRUE(SortMenuText(items[items.size() - 2], -1).startsWith("Cover"));
    // The direction changes the current entry's text, so -1 and 1 give different strings.
    EXPECT_NE(SortMenuText(items[items.size() - 2], -1), SortMenuText(items[items.size() - 2], 1));
    // items[1] is not the cover entry and so not current, and its text is its caption alone.
    EXPECT_EQ(SortMenuText(items[1], -1), items[1].Caption);

    // The shuffle is never the sort column, even when a settings file says so.
    state.Column = kShuffleColumn;
    for (const TSortMenuItem& item : SortMenuItems(lang, state)) EXPECT_FALSE(item.Current) << item.Column;
}

TEST(ListCommands, PathHistoryOperations) {
    // Each case names an operation, the history before, the path given, the expected history
    // after, and whether the call reports a change.
    const struct {
        const char* op;
        QStringList before;
        QString text;
        QStringList after;
        bool changed;
    } cases[] = {
        {"keep", {"/b/", "/a/"}, "/c/", {"/c/", "/b/", "/a/"}, true},
        {"keep", {"/b/", "/a/"}, "/a/", {"/b/", "/a/"}, false},
        {"keep", {"/b/"}, "", {"/b/"}, false},
        {"keep", {}, "/x/", {"/x/"}, true},
        // Only the last equal entry goes.
        {"remove", {"/a/", "/b/", "/a/"}, "/a/", {"/a/", "/b/"}, true},
        {"remove", {"/a/", "/b/"}, "/c/", {"/a/", "/b/"}, false},
        {"remove", {"/a/"}, "", {"/a/"}, false},
        {"sort", {"/music/b/", "/Music/A/", "/music/c/"}, "", {"/Music/A/", "/music/b/", "/music/c/"}, true},
        {"sort", {"/a/", "/b/"}, "", {"/a/", "/b/"}, false},
    };
    // Each case works on its own copy of the history. Read off the cases: keep puts a new path in
    // front and ignores an empty or present one, and remove drops the last equal entry. Sort
    // ignores case ("/Music/A/" before "/music/b/") and reports false when nothing moved.
    for (const auto& c : cases) {
        QStringList history = c.before;
        bool changed = false;
        if (QString(c.op) == "keep") changed = KeepPath(history, c.text);
        if (QString(c.op) == "remove") changed = RemovePath(history, c.text);
        if (QString(c.op) == "sort") changed = SortPaths(history);
        EXPECT_EQ(history, c.after) << c.op << " " << c.text.toStdString();
        EXPECT_EQ(changed, c.changed) << c.op << " " << c.text.toStdString();
    }
}

TEST(ListCommands, ScriptsCatalogListsAndKeepsTheChosenScript) {
    testutil::ScratchDir dir;
    // Export scripts end in .tse and transform scripts in .tst. notes.txt matches neither, and the
    // folder named folder.tse must be skipped.
    QDir().mkpath(dir.path("scripts"));
    for (const char* name : {"list 10.tse", "list 2.tse", "Albums.tse", "notes.txt", "Tidy.tst", "a.tst"})
        ASSERT_TRUE(testutil::writeFile(dir.path(QString("scripts/") + name), "x"));
    QDir().mkpath(dir.path("scripts/folder.tse"));

    TScriptsCatalog catalog;
    catalog.Reload(dir.path("scripts"));
    // Names come without the extension, and the default reload orders numbers by value, so "list
    // 2" comes before "list 10".
    EXPECT_EQ(catalog.ExportScripts(), QStringList({"Albums", "list 2", "list 10"}));
    // "a" before "Tidy" shows the order ignores case; plain character codes would put the capital
    // T first.
    EXPECT_EQ(catalog.TransformScripts(), QStringList({"a", "Tidy"}));
    // With false the names sort as plain strings, so "list 10" precedes "list 2".
    catalog.Reload(dir.path("scripts"), false);
    EXPECT_EQ(catalog.ExportScripts(), QStringList({"Albums", "list 10", "list 2"}));

    EXPECT_FALSE(catalog.SelectExport("missing"));
    EXPECT_TRUE(catalog.SelectedExport().isEmpty());
    // Matching ignores case, but the choice is stored in the file name's spelling.
    EXPECT_TRUE(catalog.SelectExport("LIST 2"));
    EXPECT_EQ(catalog.SelectedExport(), "list 2");
    EXPECT_EQ(catalog.ExportPath("list 2"), dir.path("scripts/list 2.tse"));
    // A name that is not an export script has no path, even though notes.txt exists.
    EXPECT_TRUE(catalog.ExportPath("notes").isEmpty());

    // A new script moves the list around the chosen one; it stays chosen until it is gone.
    ASSERT_TRUE(testutil::writeFile(dir.path("scripts/0 first.tse"), "x"));
    // "0 first" sorts ahead of everything and shifts positions, yet the choice is kept by name.
    catalog.Reload(dir.path("scripts"));
    EXPECT_EQ(catalog.ExportScripts().first(), "0 first");
    EXPECT_EQ(catalog.SelectedExport(), "list 2");
    ASSERT_TRUE(QFile::remove(dir.path("scripts/list 2.tse")));
    // Once the chosen file is gone, the reload clears the choice.
    catalog.Reload(dir.path("scripts"));
    EXPECT_TRUE(catalog.SelectedExport().isEmpty());

    // A folder that does not exist empties both lists.
    catalog.Reload(dir.path("nowhere"));
    EXPECT_TRUE(catalog.ExportScripts().isEmpty());
    EXPECT_TRUE(catalog.TransformScripts().isEmpty());
}

TEST(ListCommands, WindowFollowsTheScriptsFolder) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    TRecordList list;
    TMainWindow window(session.app, list);
    // File names are appended to this path directly, so it is expected to end in a separator.
    const QString scripts = session.app.folders().scriptsFolder;

    // The first run's scripts are listed and the stored export choice is chosen.
    EXPECT_TRUE(window.scripts().ExportScripts().contains("html - simple"));
    EXPECT_FALSE(window.scripts().TransformScripts().isEmpty());
    EXPECT_EQ(window.scripts().SelectedExport(), "html - simple");

    int changes = 0;
    QObject::connect(&window, &TMainWindow::scriptsChanged, [&] { ++changes; });
    // A script saved into the folder from outside appears without any action in the window.
    ASSERT_TRUE(testutil::writeFile(scripts + "m3u - my list.tse", "#HEADER\n"));
    // waitFor keeps processing events, which lets the window's watch on the folder fire; ten
    // seconds bounds the wait.
    ASSERT_TRUE(waitFor([&] { return window.scripts().ExportScripts().contains("m3u - my list"); }, 10000));
    EXPECT_GE(changes, 1);
    EXPECT_EQ(window.scripts().SelectedExport(), "html - simple");

    ASSERT_TRUE(QFile::remove(scripts + "m3u - my list.tse"));
    ASSERT_TRUE(waitFor([&] { return !window.scripts().ExportScripts().contains("m3u - my list"); }, 10000));
    EXPECT_EQ(window.scripts().SelectedExport(), "html - simple");
}

TEST(ListCommands, PathHistoryButtonsAndSettings) {
    application();
    testutil::ScratchDir dir;
    const TAppFolders folders = foldersIn(dir);
    {
        // A session built by hand, so it can be finished inside this block and its settings file
        // read afterwards.
        TAppSession session(folders, std::make_unique<TSessionSecretStore>());
        session.start();
        // Stored before the window is built, so the window finds it when constructed.
        session.settings().setHistory("Paths", {"/srv/music/"});
        TRecordList list;
        TMainWindow window(session, list);
        window.show();
        EXPECT_EQ(window.pathHistory(), QStringList({"/srv/music/"}));
        EXPECT_FALSE(window.keepPathButton()->toolTip().isEmpty());

        QComboBox* box = window.pathBox();
        box->setEditText("/home/me/Music/");
        // The second click adds nothing, because a path already in the history is ignored.
        window.keepPathButton()->click();
        window.keepPathButton()->click();
        EXPECT_EQ(window.pathHistory(), QStringList({"/home/me/Music/", "/srv/music/"}));
        // The text being edited stays.
        EXPECT_EQ(box->currentText(), "/home/me/Music/");

        box->setEditText("/data/audio/");
        window.keepPathButton()->click();
        window.sortPathsButton()->click();
        EXPECT_EQ(window.pathHistory(), QStringList({"/data/audio/", "/home/me/Music/", "/srv/music/"}));

        box->setEditText("/srv/music/");
        // Removes the entry equal to the edited text, while the text stays in the box.
        window.removePathButton()->click();
        EXPECT_EQ(window.pathHistory(), QStringList({"/data/audio/", "/home/me/Music/"}));
        EXPECT_EQ(box->currentText(), "/srv/music/");
        window.close();
        // finish() writes the settings file that the checks below read.
        ASSERT_TRUE(session.finish());
    }
    TIniDocument ini;
    ASSERT_TRUE(ini.loadFromFile(folders.settingsFile()));
    // The history is stored as a count under Lines and one LineN key per entry, starting at 0.
    EXPECT_EQ(ini.value("Paths", "Lines"), "2");
    EXPECT_EQ(ini.value("Paths", "Line0"), "/data/audio/");
    EXPECT_EQ(ini.value("Paths", "Line1"), "/home/me/Music/");

    // A second session over the same folders reads the saved history into a new window.
    TAppSession again(folders, std::make_unique<TSessionSecretStore>());
    again.start();
    TRecordList list;
    TMainWindow window(again, list);
    EXPECT_EQ(window.pathHistory(), QStringList({"/data/audio/", "/home/me/Music/"}));
}

TEST(ListCommands, SortMenuShuffleDuplicatesAndReread) {
    application();
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("music"));
    // Every fixture is copied, giving the scan a varied set of tags, covers and file types.
    for (const QFileInfo& info : QDir(QStringLiteral(VELLUM_FIXTURE_DIR)).entryInfoList(QDir::Files))
        dir.copy(info.filePath(), QStringLiteral("music/") + info.fileName());
    // Two files with one title (and so one length and one size).
    const QString twin = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"), "music/mp3_id3v24 (copy).mp3");
    const QString original = dir.path("music/mp3_id3v24.mp3");

    Session session(dir);
    // Grouping on, sorted by file name ascending, so the list starts in a known grouped order.
    session.app.settings().setBool("Settings", "Groupping", true);
    session.app.settings().setInt("Settings", "ListSort", lcFilename);
    session.app.settings().setInt("Settings", "ListSortOrder", 1);
    TRecordList list;
    TMainWindow window(session.app, list);
    bool finished = false;
    QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    window.setGeometry(40, 40, 1280, 760);
    window.show();
    ASSERT_TRUE(window.openFolder(dir.path("music")));
    // Both the finished signal and the idle state are needed before the list is complete.
    ASSERT_TRUE(waitFor([&] { return finished && !window.isScanning(); }));
    TFileListModel& model = *window.fileModel();
    const QSet<QString> all = names(list);
    // At least 20 distinct names guard against a fixture folder that was not copied.
    ASSERT_GE(all.size(), 20);

    // The cover column has no header: the menu sorts by it, pictures apart from the rest.
    QAction* cover = window.sortAction(kCoverColumn);
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(window.sortMenu()->actions().contains(cover));
    // A new sort column starts ascending (Direction 1), and its action becomes the checked one.
    cover->trigger();
    EXPECT_EQ(model.sortState().Column, kCoverColumn);
    EXPECT_EQ(model.sortState().Direction, 1);
    EXPECT_TRUE(cover->isChecked());
    EXPECT_FALSE(window.sortAction(lcFilename)->isChecked());
    QStringList labels;
    // Sorting by cover splits files by whether PicParam is empty: "[no pictures]" holds exactly
    // those with an empty one, "PICTURES" the rest.
    for (const TListNode* group : groupNodes(model)) {
        labels << group->Grp;
        ASSERT_TRUE(group->Grp == "PICTURES" || group->Grp == "[no pictures]") << group->Grp.toStdString();
        for (int record : children(*group))
            EXPECT_EQ(list.At(record).PicParam.isEmpty(), group->Grp == "[no pictures]")
                << list.At(record).Name.toStdString();
    }
    EXPECT_EQ(model.shownFileCount(), all.size());
    // Chosen again, it turns round.
    cover->trigger();
    // Triggering the current column again flips the direction to -1, and the action's text gains
    // more than its caption.
    EXPECT_EQ(model.sortState().Direction, -1);
    EXPECT_TRUE(cover->text().startsWith("Cover"));
    EXPECT_NE(cover->text(), "Cover");
    QStringList reversed;
    // Prepending reverses the new group order, which must then equal the ascending one.
    for (const TListNode* group : groupNodes(model)) reversed.prepend(group->Grp);
    EXPECT_EQ(reversed, labels);

    // A picture of the menu as it opens.
    window.sortMenu()->popup(window.mapToGlobal(QPoint(60, 20)));
    QApplication::processEvents();
    const QString menuPng = artifactPath("sortmenu.png");
    EXPECT_TRUE(window.sortMenu()->grab().toImage().save(menuPng));
    window.sortMenu()->hide();

    // A hidden column sorts from the menu as well.
    ASSERT_TRUE(window.fileList()->header()->isSectionHidden(lcComment));
    window.sortAction(lcComment)->trigger();
    EXPECT_EQ(model.sortState().Column, lcComment);
    // Each shown record's comment must compare, locale-aware, no greater than the next one's, so
    // the order is ascending.
    const QList<int> byComment = ShownIndices(model.tree());
    for (int i = 1; i < byComment.size(); ++i)
        EXPECT_LE(list.At(byComment[i - 1])
                      .GetField("COMMENT")
                      .localeAwareCompare(list.At(byComment[i]).GetField("COMMENT")),
                  0);

    // The shuffle keeps every file and the sort column.
    window.sortAction(kShuffleColumn)->trigger();
    EXPECT_EQ(model.sortState().Column, lcComment);
    EXPECT_EQ(names(list), all);
    EXPECT_EQ(list.Count(), all.size());
    EXPECT_EQ(model.shownFileCount(), all.size());
    QSet<int> shown;
    for (int i : ShownIndices(model.tree())) shown.insert(i);
    // Every record appears once among the shown indices, so the shuffle neither lost nor doubled
    // rows.
    EXPECT_EQ(shown.size(), all.size());

    window.sortAction(lcFilename)->trigger();
    // The order and group count under file name sorting, kept for comparison after leaving the
    // duplicates.
    const QList<int> normal = ShownIndices(model.tree());
    const int groupsBefore = model.groupCount();

    // Duplicates: the two same-titled files share a title group, a length group and a size
    // group; every group holds files that share its value.
    window.duplicatesAction()->trigger();
    ASSERT_TRUE(model.isDuplicateView());
    // The find box holds this marker text while duplicates are shown.
    EXPECT_EQ(window.findBox()->text(), "{duplicates}");
    EXPECT_FALSE(window.isScanning());
    const int a = list.IndexOfName(original), b = list.IndexOfName(twin);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const QString title = list.At(a).GetField("TITLE");
    ASSERT_FALSE(title.isEmpty());
    QSet<QString> sharedBy;
    const QList<const TListNode*> dups = groupNodes(model);
    const QList<QModelIndex> headers = guitest::groupRows(model);
    // Group rows and group nodes must match one to one, so one row index refers to the same group
    // in both lists.
    EXPECT_EQ(headers.size(), dups.size());
    for (int row = 0; row < dups.size(); ++row) {
        const TListNode& group = *dups[row];
        const QList<int> members = children(group);
        // A duplicate group holds at least two files, and each header is expanded with its label
        // spanning the row.
        ASSERT_GE(members.size(), 2) << group.Grp.toStdString();
        EXPECT_TRUE(model.isExpanded(headers.value(row)));
        EXPECT_TRUE(guitest::labelSpansRow(window.fileList(), headers.value(row)));
        for (int record : members) {
            const TMetaData& r = list.At(record);
            // Grp names the shared property and Grp2 its value; titles compare without case.
            if (group.Grp == "Title")
                EXPECT_EQ(r.GetField("TITLE").toUpper(), group.Grp2.toUpper());
            else if (group.Grp == "Length")
                EXPECT_EQ(FormatDuration(qint32(r.Time / 1000 * 1000)), group.Grp2);
            else if (group.Grp == "File size")
                EXPECT_EQ(FormatSize(r.Size), group.Grp2);
            else
                ADD_FAILURE() << "unexpected group " << group.Grp.toStdString();
        }
        // Records the kind of every group that holds both the fixture and its copy.
        if (members.contains(a) && members.contains(b)) sharedBy.insert(group.Grp);
    }
    EXPECT_EQ(sharedBy, QSet<QString>({"Title", "Length", "File size"}));
    bool titleGroup = false;
    for (const TListNode* group : dups) titleGroup |= group->Grp == "Title" && group->Grp2 == title;
    EXPECT_TRUE(titleGroup);
    // A file standing in several groups counts once.
    QSet<int> distinct;
    for (int i : ShownIndices(model.tree())) distinct.insert(i);
    EXPECT_EQ(model.shownFileCount(), distinct.size());
    // Beside the find box: how many groups, over how many files.
    EXPECT_TRUE(window.findCountLabel()->isVisible());
    // Number of groups, then distinct files: 5 groups over 9 files read "5 groups of duplicates (9
    // files)".
    EXPECT_EQ(window.findCountLabel()->text(),
              QString("%1 groups of duplicates (%2 files)").arg(dups.size()).arg(distinct.size()));
    EXPECT_TRUE(window.statusBar()->findChildren<QLabel*>().count() > 0);
    bool inStatusLine = false;
    for (const QLabel* label : window.statusBar()->findChildren<QLabel*>())
        inStatusLine |= label->text() == window.findCountLabel()->text();
    EXPECT_TRUE(inStatusLine) << "the status line says how many groups were found";
    EXPECT_TRUE(window.showAllButton()->isEnabled());
    // No sort indicator while duplicates are shown.
    EXPECT_FALSE(window.fileList()->header()->isSortIndicatorShown());

    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString png = artifactPath("duplicates.png");
    EXPECT_TRUE(shot.save(png)) << png.toStdString();
    std::printf("screenshot: %s\n", qPrintable(png));

    // The way back gives the folder's list as it was.
    window.showAllButton()->click();
    EXPECT_FALSE(model.isDuplicateView());
    EXPECT_TRUE(window.findBox()->text().isEmpty());
    // The way back restores the exact order and group count recorded before the duplicates.
    EXPECT_EQ(ShownIndices(model.tree()), normal);
    EXPECT_EQ(model.groupCount(), groupsBefore);
    EXPECT_FALSE(window.showAllButton()->isEnabled());
    EXPECT_TRUE(window.fileList()->header()->isSortIndicatorShown());

    // A header click or an edited find box leaves the duplicates as well.
    window.duplicatesAction()->trigger();
    ASSERT_TRUE(model.isDuplicateView());
    // Sorting by a column, as a header click does, leaves the duplicate view at once.
    window.sortBy(lcFilename);
    EXPECT_FALSE(model.isDuplicateView());
    EXPECT_TRUE(window.findBox()->text().isEmpty());
    window.duplicatesAction()->trigger();
    ASSERT_TRUE(model.isDuplicateView());
    window.findBox()->clear();
    // Clearing the find box leaves the duplicate view only once events are processed, hence the
    // wait.
    ASSERT_TRUE(waitFor([&] { return !model.isDuplicateView(); }, 5000));
    EXPECT_EQ(model.shownFileCount(), all.size());

    // Escape during the search ends it early: the window is idle again and shows what was
    // found by then.
    const int fullGroups = int(dups.size());
    // The Escape is queued before the search starts. Since the search still reaches this key while
    // running, it cancels the search part way.
    QCoreApplication::postEvent(window.fileList(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    bool shownSignal = false;
    QObject::connect(&window, &TMainWindow::duplicatesShown, [&] { shownSignal = true; });
    window.duplicatesAction()->trigger();
    // The signal has fired by the time trigger returns, so the partial result is already shown.
    EXPECT_TRUE(shownSignal);
    EXPECT_TRUE(model.isDuplicateView());
    EXPECT_FALSE(window.isScanning());
    // Cut short, the search has fewer groups than the full run counted above.
    EXPECT_LT(model.groupCount(), fullGroups);
    EXPECT_FALSE(window.cancelButton()->isVisible());
    window.showAllAction()->trigger();
    EXPECT_EQ(model.shownFileCount(), all.size());

    // Selecting a file read under another read mode reads it again under the current one.
    struct RestoreMode {
        int mode = ReadMode();
        ~RestoreMode() { SetReadMode(mode); }
    } restore;
    // Picks whichever of the two ID3 modes is not current, so the record was read under a
    // different mode.
    const int other = restore.mode == rmID3v1 ? rmID3v2 : rmID3v1;
    SetReadMode(other);
    const int target = list.IndexOfName(original);
    ASSERT_NE(list.At(target).ReadMode, other);
    // Selecting the row re-reads the record: afterwards it is a full read under the new mode and
    // still names the same file.
    window.fileList()->selectionModel()->select(
        model.indexOfRecord(target), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_FALSE(list.At(target).Placeholder);
    EXPECT_EQ(list.At(target).ReadMode, other);
    EXPECT_EQ(list.At(target).Name, original);
}
