// The file list's file commands on a copy of the fixtures: move (with a namesake in the
// target folder), copy, trash, remove from the list, open and show in the folder; a file
// that vanished is reported and its row stays.

#include "GuiSupport.h"

#include "filelist/RecordList.h"
#include "fileops/Desktop.h"
#include "fileops/Operation.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/ListFileCommands.h"
#include "gui/MainWindow.h"
#include "gui/OperationStatus.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <gtest/gtest.h>

using namespace guitest;

namespace {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// A window over a folder of six music files, read and shown, and a folder "target".
struct Library : MusicWindow {
    Library()
        : MusicWindow(
              {"mp3_id3v23.mp3", "mp3_id3v24.mp3", "flac.flac", "vorbis.ogg", "opus.opus", "wavpack.wv"},
              QSize(1100, 640)) {
        QDir().mkpath(dir.path("target"));
        commands().setFolderChooser([this](const QString&, const QString&) { return chosenFolder; });
    }
    TListFileCommands& commands() { return *window->fileCommands(); }
    TFileListModel& model() { return *window->fileModel(); }

    QSet<QString> selectedNames() {
        QSet<QString> names;
        for (int record : commands().selectedRecords()) names.insert(list.At(record).Name);
        return names;
    }
    // Triggers an entry and waits for the command to end.
    bool runAndWait(QAction* action) {
        bool ended = false;
        const auto c = QObject::connect(&commands(), &TListFileCommands::finished, [&] { ended = true; });
        action->trigger();
        const bool ok = waitFor([&] { return ended; });
        QObject::disconnect(c);
        QApplication::processEvents();
        return ok;
    }
    QSet<QString> names() const {
        QSet<QString> result;
        for (const TMetaData& r : list) result.insert(r.Name);
        return result;
    }
    QString chosenFolder;
};

QMessageBox* openBox(QWidget* window, const char* name) {
    QMessageBox* box = nullptr;
    waitFor(
        [&] {
            box = window->findChild<QMessageBox*>(QLatin1String(name));
            return box && box->isVisible();
        },
        5000);
    return box;
}

} // namespace

TEST(FileCommands, MoveFollowsTheFilesAndAsksAboutNamesakes) {
    application();
    Library lib;
    ASSERT_EQ(lib.list.Count(), 6);
    const QString target = lib.dir.path("target");
    lib.chosenFolder = target;

    // The context menu offers the commands for the selection.
    lib.select({lib.files[0], lib.files[1]});
    emit lib.window->fileList()->customContextMenuRequested(QPoint(20, 20));
    QApplication::processEvents();
    EXPECT_TRUE(lib.commands().menu()->isVisible());
    for (QAction* action :
         {lib.commands().moveAction(), lib.commands().copyAction(), lib.commands().trashAction(),
          lib.commands().removeAction(), lib.commands().openAction()})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(lib.commands().moveAction()->text(), "Move to...");
    const QString png = artifactPath("file_list_menu.png");
    EXPECT_TRUE(lib.commands().menu()->grab().save(png)) << png.toStdString();
    std::printf("screenshot: %s\n", qPrintable(png));
    lib.commands().menu()->close();

    // A check mark goes along with its file.
    lib.model().setData(
        lib.model().indexOfRecord(lib.list.IndexOfName(lib.files[1]), lib.model().checkColumn()), Qt::Checked,
        Qt::CheckStateRole);
    ASSERT_TRUE(lib.runAndWait(lib.commands().moveAction()));
    const QString moved0 = target + "/mp3_id3v23.mp3";
    const QString moved1 = target + "/mp3_id3v24.mp3";
    EXPECT_TRUE(QFile::exists(moved0));
    EXPECT_TRUE(QFile::exists(moved1));
    EXPECT_FALSE(QFile::exists(lib.files[0]));
    EXPECT_EQ(lib.list.Count(), 6);
    EXPECT_TRUE(lib.names().contains(moved0));
    EXPECT_FALSE(lib.names().contains(lib.files[0]));
    EXPECT_EQ(lib.selectedNames(), QSet<QString>({moved0, moved1}));
    EXPECT_TRUE(lib.model().isChecked(lib.list.IndexOfName(moved1)));
    EXPECT_FALSE(lib.model().isChecked(lib.list.IndexOfName(moved0)));
    EXPECT_EQ(lib.window->operationStatus()->label()->text(), "2 files moved.");
    EXPECT_FALSE(lib.window->isScanning());

    // A namesake in the target folder: asked, and kept apart under a numbered name.
    testutil::writeFile(target + "/flac.flac", "theirs");
    lib.select({lib.files[2], lib.files[3]});
    lib.commands().moveAction()->trigger();
    QMessageBox* question = openBox(lib.window.get(), "namesakeQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains("1 of the 2 files")) << question->text().toStdString();
    EXPECT_TRUE(question->informativeText().contains("flac.flac"));
    QPushButton* keepBoth = nullptr;
    for (QAbstractButton* b : question->buttons())
        if (b->text() == "Keep both") keepBoth = qobject_cast<QPushButton*>(b);
    ASSERT_NE(keepBoth, nullptr);
    bool ended = false;
    const auto c = QObject::connect(&lib.commands(), &TListFileCommands::finished, [&] { ended = true; });
    keepBoth->click();
    ASSERT_TRUE(waitFor([&] { return ended; }));
    QObject::disconnect(c);
    EXPECT_EQ(testutil::readFile(target + "/flac.flac"), "theirs");
    EXPECT_TRUE(QFile::exists(target + "/flac (2).flac"));
    EXPECT_TRUE(lib.names().contains(target + "/flac (2).flac"));
    EXPECT_TRUE(lib.names().contains(target + "/vorbis.ogg"));

    // Cancel in the question: nothing happens.
    testutil::writeFile(target + "/opus.opus", "theirs");
    lib.select({lib.files[4]});
    lib.commands().moveAction()->trigger();
    question = openBox(lib.window.get(), "namesakeQuestion");
    ASSERT_NE(question, nullptr);
    question->button(QMessageBox::Cancel)->click();
    QApplication::processEvents();
    EXPECT_TRUE(QFile::exists(lib.files[4]));
    EXPECT_TRUE(lib.names().contains(lib.files[4]));
    EXPECT_FALSE(lib.window->operation().IsRunning());
}

TEST(FileCommands, CopyTrashAndRemove) {
    application();
    Library lib;
    const QString target = lib.dir.path("target");
    lib.chosenFolder = target;
    lib.select({lib.files[0], lib.files[2]});
    ASSERT_TRUE(lib.runAndWait(lib.commands().copyAction()));
    EXPECT_EQ(testutil::readFile(target + "/mp3_id3v23.mp3"), testutil::readFile(lib.files[0]));
    EXPECT_EQ(testutil::readFile(target + "/flac.flac"), testutil::readFile(lib.files[2]));
    EXPECT_EQ(lib.names(), QSet<QString>(lib.files.begin(), lib.files.end()));
    EXPECT_EQ(lib.window->operationStatus()->label()->text(), "2 files copied.");

    // The trash of a data folder of the test's own, made as needed.
    testutil::ScopedEnv data("XDG_DATA_HOME", lib.dir.path("home/share"));
    lib.select({lib.files[1], lib.files[3]});
    ASSERT_TRUE(lib.runAndWait(lib.commands().trashAction()));
    const QString trash = lib.dir.path("home/share/Trash");
    EXPECT_TRUE(QFile::exists(trash + "/files/mp3_id3v24.mp3"));
    EXPECT_TRUE(QFile::exists(trash + "/info/vorbis.ogg.trashinfo"));
    EXPECT_FALSE(QFile::exists(lib.files[1]));
    EXPECT_EQ(lib.list.Count(), 4);
    EXPECT_FALSE(lib.names().contains(lib.files[1]));
    EXPECT_EQ(lib.model().shownFileCount(), 4);
    // The row that took their place is selected.
    EXPECT_EQ(lib.commands().selectedRecords().size(), 1);

    // Remove from the list (Delete in the list): the file stays on disk.
    lib.select({lib.files[4]});
    EXPECT_EQ(lib.commands().removeAction()->shortcut(), QKeySequence(QKeySequence::Delete));
    lib.commands().removeAction()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(lib.list.Count(), 3);
    EXPECT_FALSE(lib.names().contains(lib.files[4]));
    EXPECT_TRUE(QFile::exists(lib.files[4]));
    EXPECT_EQ(lib.model().shownFileCount(), 3);
}

// A file gone from the disk since the scan: reported with its reason, its row stays; the
// other file of the selection moves.
TEST(FileCommands, VanishedFileIsReported) {
    application();
    Library lib;
    lib.chosenFolder = lib.dir.path("target");
    lib.select({lib.files[0], lib.files[1]});
    ASSERT_TRUE(QFile::remove(lib.files[0]));
    ASSERT_TRUE(lib.runAndWait(lib.commands().moveAction()));
    QMessageBox* report = openBox(lib.window.get(), "fileCommandReport");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->icon(), QMessageBox::Warning);
    EXPECT_EQ(report->text(), "1 file moved, 1 failed.");
    EXPECT_EQ(report->informativeText(), lib.files[0] + " no longer exists");
    report->accept();
    EXPECT_TRUE(lib.names().contains(lib.files[0]));
    EXPECT_TRUE(lib.names().contains(lib.dir.path("target/mp3_id3v24.mp3")));

    // A target folder that is gone fails every file and changes nothing.
    lib.chosenFolder = lib.dir.path("gone");
    lib.select({lib.files[2]});
    ASSERT_TRUE(lib.runAndWait(lib.commands().moveAction()));
    report = openBox(lib.window.get(), "fileCommandReport");
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->informativeText().contains("does not exist"))
        << report->informativeText().toStdString();
    EXPECT_TRUE(QFile::exists(lib.files[2]));
    EXPECT_TRUE(lib.names().contains(lib.files[2]));
}

// Open and show in the folder go to the desktop: here a URL handler of the test. Without a
// D-Bus session the folder is opened instead of showing the file selected.
TEST(FileCommands, OpenAndShowInFolder) {
    application();
    Library lib;
    UrlRecorder recorder;
    testutil::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", QString());
    testutil::ScopedEnv runtime("XDG_RUNTIME_DIR", lib.dir.path());
    lib.select({lib.files[2]});
    lib.commands().openAction()->trigger();
    lib.commands().showAction()->trigger();
    QApplication::processEvents();
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0], FileUrl(lib.files[2]));
    EXPECT_EQ(recorder.urls[1], FileUrl(lib.dir.path("music")));
}

// The window goes while a copy runs: the copy is given up whole and nothing is left half
// done; the operation ends.
TEST(FileCommands, ClosingDuringACopyLeavesNothingHalfDone) {
    application();
    Library lib;
    const QString big = lib.dir.path("music/big.flac");
    QByteArray data(64 << 20, 'x');
    ASSERT_TRUE(testutil::writeFile(big, data));
    lib.list.AppendPlaceholder(big);
    lib.model().rebuild();
    lib.chosenFolder = lib.dir.path("target");
    lib.select({big});
    lib.commands().copyAction()->trigger();
    EXPECT_TRUE(lib.window->operation().IsRunning());
    lib.window.reset();
    const QStringList left = QDir(lib.dir.path("target")).entryList(QDir::Files | QDir::Hidden);
    // Either the copy was complete before the cancel came, or there is none.
    if (!left.isEmpty()) {
        EXPECT_EQ(left, QStringList{"big.flac"});
        EXPECT_EQ(QFileInfo(lib.dir.path("target/big.flac")).size(), data.size());
    }
    EXPECT_EQ(QFileInfo(big).size(), data.size());
}

#include "FileCommands_test.moc"
