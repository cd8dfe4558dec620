// The export page: the scripts with notes and structure, the chosen script's settings,
// changes that stay with their script, Export in the background with its result, and a
// script that cannot run.

#include "GuiSupport.h"

#include "filelist/RecordList.h"
#include "fileops/Operation.h"
#include "gui/ExportPage.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/MainWindow.h"
#include "gui/OperationStatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace guitest;

namespace {

std::vector<TMetaData> Records(const QString& folder) {
    std::vector<TMetaData> records;
    const char* rows[][3] = {{"Rock & Roll <Live>", "Say \"Hi\"", "01.mp3"},
                             {"Мумий Тролль", "Владивосток 2000", "02.mp3"},
                             {"坂本龍一", "Coda", "03.mp3"}};
    for (const auto& row : rows) {
        TMetaData r;
        r.Name = folder + "/" + row[2];
        r.SetField("ARTIST", QString::fromUtf8(row[0]));
        r.SetField("TITLE", QString::fromUtf8(row[1]));
        r.Time = 200000;
        r.Size = 4000000;
        records.push_back(r);
    }
    return records;
}

// Creates the target folder, then copies every .tse file from the data directory's scripts folder
// into it. A failed copy is not checked here; the script counts asserted later show whether the
// copies arrived.
void CopyShippedScripts(const QString& to) {
    QDir().mkpath(to);
    const QDir from(QStringLiteral(VELLUM_DATA_DIR "/scripts"));
    for (const QString& name : from.entryList({"*.tse"}, QDir::Files))
        QFile::copy(from.filePath(name), to + "/" + name);
}

} // namespace

TEST(ExportPage, ListsScriptsAndExportsInTheBackground) {
    application();
    testutil::ScratchDir dir;
    CopyShippedScripts(dir.path("scripts"));
    // Written beside the shipped scripts. The test expects it in the last row, after the four
    // shipped ones.
    QFile broken(dir.path("scripts/zz broken.tse"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The $select on the fourth line of text never meets an $endselect, so the page must report
    // this script instead of running it.
    broken.write("$file_notes Left open on purpose\n$document_open\n$select %artist%\nrow\n");
    broken.close();
    QDir().mkpath(dir.path("music"));

    // The page runs its export on this operation. The test learns that a background export has
    // ended by polling IsRunning.
    TOperation operation;
    TExportPage page(operation);
    page.setScriptsFolder(dir.path("scripts"));
    // The first callable supplies the records and the second the folder that %workpath% stands
    // for. Both capture dir by reference, and dir lives until the end of the test.
    page.setSource([&] { return Records(dir.path("music")); }, [&] { return dir.path("music"); });
    page.show();
    QApplication::processEvents();

    // Five rows: four shipped scripts plus the broken one.
    ASSERT_EQ(page.scriptList()->topLevelItemCount(), 5);
    EXPECT_EQ(page.scriptList()->topLevelItem(1)->text(0), "html - simple");
    EXPECT_TRUE(page.scriptList()->topLevelItem(1)->text(1).startsWith("A web page"));
    // A script that cannot run shows why in place of its notes.
    EXPECT_EQ(page.scriptList()->topLevelItem(4)->text(1),
              "line 3: $select %artist% is not closed by $endselect");

    ASSERT_TRUE(page.selectScript("xml - albums list"));
    EXPECT_EQ(page.selectedScript(), "xml - albums list");
    // The structure list, the file name box and the encoding box all come from the chosen script's
    // own settings.
    EXPECT_EQ(page.structureList()->count(), 5);
    EXPECT_EQ(page.structureList()->item(1)->text(), "[SELECT] %albumartist% | All");
    EXPECT_EQ(page.fileNameBox()->text(), "%workpath%albums.xml");
    EXPECT_EQ(page.encodingBox()->currentText(), "UTF-8");
    EXPECT_TRUE(page.exportButton()->isEnabled());

    // A script that cannot run says why and cannot be exported.
    ASSERT_TRUE(page.selectScript("zz broken"));
    EXPECT_FALSE(page.exportButton()->isEnabled());

    // Changes stay with their script.
    ASSERT_TRUE(page.selectScript("html - simple"));
    // setText does not emit textEdited, so the test emits it by hand. That makes the page record
    // the name as an edit the user typed.
    page.fileNameBox()->setText("%workpath%page.html");
    emit page.fileNameBox()->textEdited(page.fileNameBox()->text());
    page.bomBox()->setChecked(true);
    // Switching to another script shows that script's own name. Switching back restores the edited
    // name and the BOM choice, so settings are kept per script.
    page.selectScript("csv - table");
    EXPECT_EQ(page.fileNameBox()->text(), "%workpath%tracklist.csv");
    page.selectScript("html - simple");
    EXPECT_EQ(page.fileNameBox()->text(), "%workpath%page.html");
    EXPECT_TRUE(page.bomBox()->isChecked());

    // startExport returns true once the export has started. The Export button stays disabled until
    // the operation ends.
    ASSERT_TRUE(page.startExport());
    EXPECT_FALSE(page.exportButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !operation.IsRunning(); }));
    ASSERT_TRUE(page.lastResult().Ok()) << page.lastResult().Error.toStdString();
    // %workpath% resolves to the folder from the second callable, so the edited name becomes
    // music/page.html.
    const QString written = dir.path("music/page.html");
    EXPECT_EQ(page.lastResult().Files, QStringList{written});
    QFile html(written);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QByteArray bytes = html.readAll();
    // The BOM box was checked, so the file starts with the UTF-8 byte order mark before the
    // doctype.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<!DOCTYPE html>"));
    // The & and angle brackets from the first record's artist appear as HTML entities.
    EXPECT_TRUE(bytes.contains("Rock &amp; Roll &lt;Live&gt;"));
    EXPECT_TRUE(page.resultLabel()->text().contains(written)) << page.resultLabel()->text().toStdString();
    EXPECT_TRUE(page.openButton()->isEnabled());
    EXPECT_TRUE(page.exportButton()->isEnabled());

    const QString png = artifactPath("export_page.png");
    EXPECT_TRUE(page.grab().save(png)) << png.toStdString();

    // No files: the page says so and starts nothing.
    page.setSource([] { return std::vector<TMetaData>{}; }, [&] { return dir.path("music"); });
    EXPECT_FALSE(page.startExport());
    EXPECT_EQ(page.resultLabel()->text(), "No file is selected.");
}

TEST(ExportPage, WindowOpensItWithTheRememberedScript) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    TRecordList list;
    TMainWindow window(session.app, list);
    window.show();
    QApplication::processEvents();
    ASSERT_NE(window.listsMenu(), nullptr);
    EXPECT_EQ(window.listsMenu()->title(), "Playlists and export");
    // Eight actions, separators included, as the trailing comment groups them.
    EXPECT_EQ(window.listsMenu()->actions().size(), 8); // export | save, save selected, open | up, down
    window.showExportPage();
    TExportPage* page = window.exportPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_GE(page->scriptList()->topLevelItemCount(), 3);
    // With no script remembered in the fresh session, the page selects this one.
    EXPECT_EQ(page->selectedScript(), "html - simple");
    ASSERT_TRUE(page->selectScript("csv - table"));
    // Choosing a script stores it both in the settings and in the window's scripts object.
    EXPECT_EQ(session.app.settings().stringValue("Export", "Format"), "csv - table");
    EXPECT_EQ(window.scripts().SelectedExport(), "csv - table");
    // Nothing selected in an empty list: Export says so.
    EXPECT_FALSE(page->startExport());
    EXPECT_EQ(page->resultLabel()->text(), "No file is selected.");
}

TEST(ExportPage, PlaylistOpensInItsOrderAndFilesMove) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    QDir().mkpath(dir.path("A"));
    QDir().mkpath(dir.path("B"));
    const QString a = dir.copy(testutil::fixturePath("mp3_id3v1.mp3"), "A/1.mp3");
    const QString b = dir.copy(testutil::fixturePath("vorbis.ogg"), "B/2.ogg");
    const QString c = dir.copy(testutil::fixturePath("flac.flac"), "A/3.flac");
    QFile list(dir.path("A/mix.m3u"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // CRLF lines with a backslash-relative path into B. gone.mp3 is on the third line, counting
    // the #EXTM3U header. The expected order follows the entries that exist: 2.ogg, 3.flac, 1.mp3.
    list.write("#EXTM3U\r\n..\\B\\2.ogg\r\ngone.mp3\r\n3.flac\r\n1.mp3\r\n");
    list.close();
    TRecordList records;
    TMainWindow window(session.app, records);
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.openPlaylist(dir.path("A/mix.m3u")));
    ASSERT_TRUE(waitFor([&] { return !window.operation().IsRunning(); }));
    QStringList order;
    for (const TMetaData& r : window.recordsInView(false)) order << r.Name;
    EXPECT_EQ(order, (QStringList{b, c, a}));
    // The one missing entry is counted in the status text, and its line and reason are given in
    // the tooltip.
    EXPECT_TRUE(window.operationStatus()->label()->text().contains("1 entries name no file"))
        << window.operationStatus()->label()->text().toStdString();
    EXPECT_TRUE(window.operationStatus()->label()->toolTip().contains("line 3: gone.mp3 (no such file)"));

    // The last file one step up, then the first one up again: nothing happens at the edge.
    const QModelIndex last = window.fileModel()->indexOfRecord(records.IndexOfName(a));
    // The current row is a, which is last in b, c, a. Moving it up one step swaps it with c,
    // giving b, a, c.
    window.fileList()->selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
    ASSERT_TRUE(window.moveCurrentFile(true));
    order.clear();
    for (const TMetaData& r : window.recordsInView(false)) order << r.Name;
    EXPECT_EQ(order, (QStringList{b, a, c}));
    // recordsInView(true) returns only the selected records, and a is still selected after the
    // move.
    EXPECT_EQ(window.recordsInView(true).size(), 1u);
    EXPECT_EQ(window.recordsInView(true).front().Name, a);
    const QModelIndex first = window.fileModel()->indexOfRecord(records.IndexOfName(b));
    window.fileList()->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                                    QItemSelectionModel::Rows);
    // b is already at the top, so the move reports false and the order stays as it was.
    EXPECT_FALSE(window.moveCurrentFile(true));

    // Junk is refused with a reason and the list stays.
    QFile junk(dir.path("junk.m3u"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Nine bytes, led by control bytes, which the reader rejects as not a playlist.
    junk.write(QByteArray("\x00\x01\x02binary", 9));
    junk.close();
    QString error;
    EXPECT_FALSE(window.openPlaylist(dir.path("junk.m3u"), &error));
    EXPECT_TRUE(error.contains("is not a playlist")) << error.toStdString();
    // The failed open leaves the three records already loaded.
    EXPECT_EQ(records.Count(), 3);
}

TEST(ExportPage, CancelKeepsTheOldDocument) {
    application();
    testutil::ScratchDir dir;
    CopyShippedScripts(dir.path("scripts"));
    QDir().mkpath(dir.path("music"));
    QFile old(dir.path("music/tracklist.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    std::vector<TMetaData> many;
    for (int i = 0; i < 20000; ++i) {
        TMetaData r;
        r.Name = dir.path("music/%1.mp3").arg(i);
        r.SetField("TITLE", QString::number(i));
        many.push_back(r);
    }
    TOperation operation;
    TExportPage page(operation);
    page.setScriptsFolder(dir.path("scripts"));
    page.setSource([&] { return many; }, [&] { return dir.path("music"); });
    ASSERT_TRUE(page.selectScript("csv - table"));
    ASSERT_TRUE(page.startExport());
    operation.Cancel();
    ASSERT_TRUE(waitFor([&] { return !operation.IsRunning(); }));
    EXPECT_TRUE(page.lastResult().Cancelled);
    EXPECT_TRUE(page.lastResult().Files.isEmpty());
    // The cancelled export left the earlier tracklist.csv exactly as it was, and there is no
    // result file for Open to show.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    EXPECT_FALSE(page.openButton()->isEnabled());
}

// The page shows where the export will write before it runs; a script that names a file
// outside the list's folder shows the refusal there, and Export writes nothing.
TEST(ExportPage, ShowsTheOutputPathAndRefusesAScriptsWayOut) {
    application();
    testutil::ScratchDir dir;
    CopyShippedScripts(dir.path("scripts"));
    QDir().mkpath(dir.path("music"));
    QDir().mkpath(dir.path("elsewhere"));
    const QString away = dir.path("elsewhere/update.desktop");
    QFile hostile(dir.path("scripts/zz away.tse"));
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    // $file_name gives an absolute path in a folder other than the list's. The test expects the
    // page to refuse it and to write nothing there.
    hostile.write("$file_name " + QFile::encodeName(away) + "\n$document_open\n[Desktop Entry]\n");
    hostile.close();

    TOperation operation;
    TExportPage page(operation);
    page.setScriptsFolder(dir.path("scripts"));
    page.setSource([&] { return Records(dir.path("music")); }, [&] { return dir.path("music"); });
    page.show();
    QApplication::processEvents();

    ASSERT_TRUE(page.selectScript("xml - albums list"));
    // The preview resolves %workpath% before any export runs.
    EXPECT_EQ(page.outputPreviewLabel()->text(), dir.path("music/albums.xml"));
    ASSERT_TRUE(page.selectScript("zz away"));
    EXPECT_TRUE(page.outputPreviewLabel()->text().contains("outside the output folder"))
        << page.outputPreviewLabel()->text().toStdString();
    // The export still starts, but it ends with a failed result and the named file is never
    // created.
    ASSERT_TRUE(page.startExport());
    ASSERT_TRUE(waitFor([&] { return !operation.IsRunning(); }));
    EXPECT_FALSE(page.lastResult().Ok());
    EXPECT_FALSE(QFile::exists(away));
    // The user's own name may choose another folder: the preview follows the box.
    page.fileNameBox()->setText(dir.path("elsewhere/list.txt"));
    emit page.fileNameBox()->textEdited(page.fileNameBox()->text());
    EXPECT_EQ(page.outputPreviewLabel()->text(), dir.path("elsewhere/list.txt"));
}
