// What a new user meets in the window's first hour: where the window opens, rows that come
// while a large folder is read, clear words for folders that cannot be opened and files left
// out, the find box's count, readable group rows, the theme switch, and the small things
// (sort arrow, Quit key, title, folder history, relative paths, About, file details).
// Screenshots go where artifactPath says; look at them after a change of the window.

#include "GuiSupport.h"

#include "app/AppSession.h"
#include "app/ListTexts.h"
#include "app/WindowPlacement.h"
#include "filelist/ListColumns.h"
#include "filelist/RecordList.h"
#include "gui/FileDetailsDialog.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/ListMenu.h"
#include "gui/MainWindow.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace guitest;

namespace {

// Pending events are processed first so the grab shows the widget as last changed. A file that
// cannot be saved is a non-fatal failure, and the path is returned either way.
QString saveShot(QWidget* widget, const QString& name) {
    QApplication::processEvents();
    const QString png = artifactPath(name);
    EXPECT_TRUE(widget->grab().toImage().save(png)) << png.toStdString();
    std::printf("screenshot: %s\n", qPrintable(png));
    return png;
}

// Average lightness of a widget's pixels (0 black .. 255 white).
int lightness(QWidget* widget) {
    // Events are flushed before the grab so the colours measured are the ones just set, for
    // example right after a theme switch.
    QApplication::processEvents();
    const QImage image = widget->grab().toImage();
    qint64 sum = 0, n = 0;
    // Only every third pixel in each direction is sampled, about one in nine, which is enough for
    // an average. For a 300×90 widget that is 100×30 = 3,000 samples.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            sum += QColor(image.pixel(x, y)).lightness();
            ++n;
        }
    // An empty grab gives no samples, so the guard returns 0 instead of dividing by zero.
    return n ? int(sum / n) : 0;
}

// A copy of an untagged fixture with the given fields.
void taggedCopy(const testutil::ScratchDir& dir, const QString& name,
                std::initializer_list<std::pair<const char*, const char*>> fields) {
    // Every copy starts from the same untagged MP3, so the only differences between copies are the
    // fields written here.
    const QString path = dir.copy(testutil::fixturePath("mp3_cbr.mp3"), name);
    // ASSERT in a void helper only leaves this helper; the calling test goes on.
    ASSERT_FALSE(path.isEmpty()) << name.toStdString();
    TMetaData r = ReadMetaData(path);
    // Keys are Latin-1 field names and values are UTF-8, so non-ASCII tag values could be passed
    // too.
    for (const auto& [key, value] : fields) r.SetField(QLatin1String(key), QString::fromUtf8(value));
    QString error;
    // The error text from SaveMetaData is printed when the write fails.
    ASSERT_TRUE(SaveMetaData(path, 0, r, false, true, &error)) << error.toStdString();
}

// Two conditions are needed: the signal has fired and the window no longer reports a scan. The
// caller must reset `finished` to false before each new scan, or a flag left over from the last
// scan ends the wait at once.
bool waitForScan(TMainWindow& window, bool& finished) {
    return waitFor([&] { return finished && !window.isScanning(); });
}

// Group labels are read through the model's label role, in row order, so the result also checks
// the order of the groups.
QStringList groupTexts(const TFileListModel& model) {
    QStringList texts;
    for (const QModelIndex& row : groupRows(model))
        texts << row.data(TFileListModel::GroupLabelRole).toString();
    return texts;
}

} // namespace

// First start with no stored placement, then a stored placement that the current screen can no
// longer hold.
TEST(FirstHour, FirstStartIsCentredOnThePrimaryScreenAndAGoneScreenIsLeft) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    // The session must start without a settings file, or the first window would take a stored size
    // instead of the first-start size.
    ASSERT_FALSE(session.app.settings().fileExisted());
    // The available geometry leaves out the parts of the screen reserved by the desktop, so every
    // bound below is measured inside that area.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TRecordList list;
        TMainWindow window(session.app, list);
        window.showAsSaved();
        QApplication::processEvents();
        // A share of the screen, or the least the window can be on a small one; a screen
        // smaller than that (the offscreen one at twice the density) keeps the corner on it.
        if (window.minimumSizeHint().width() > available.width() ||
            window.minimumSizeHint().height() > available.height()) {
            // On a screen too small for the window's minimum size, only the top-left corner
            // staying on screen is checked before the rest is skipped.
            EXPECT_TRUE(available.contains(window.frameGeometry().topLeft()));
            GTEST_SKIP() << "the screen is smaller than the window can be";
        }
        // The size is kFirstShare percent of the available area in each direction, grown to the
        // minimum hint where smaller. With a share of 75, a 1920×1040 area would give 1440×780.
        const QSize expected = QSize(available.width() * TWindowPlacement::kFirstShare / 100,
                                     available.height() * TWindowPlacement::kFirstShare / 100)
                                   .expandedTo(window.minimumSizeHint());
        // A few pixels of slack allow for rounding in the percentage and for frame sizes.
        EXPECT_LE(qAbs(window.width() - expected.width()), 4);
        EXPECT_LE(qAbs(window.height() - expected.height()), 4);
        EXPECT_LE(qAbs(window.frameGeometry().center().x() - available.center().x()), 3);
        EXPECT_LE(qAbs(window.frameGeometry().center().y() - available.center().y()), 3);
        EXPECT_TRUE(available.contains(window.frameGeometry()));
        saveShot(&window, "first_start.png");
        window.close();
    }
    // Stored on a screen to the right that is no more: back on the primary one, same size.
    TSettings& settings = session.app.settings();
    // The values are written after the first window has closed, so the second window reads them.
    // The position value is 500 px past the available area's right coordinate, and the size is
    // 400×300.
    settings.setInt("Settings", "wd_y", available.right() + 500);
    settings.setInt("Settings", "wd_x", 40);
    settings.setInt("Settings", "wd_w", 400);
    settings.setInt("Settings", "wd_h", 300);
    TRecordList list;
    TMainWindow window(session.app, list);
    window.showAsSaved();
    QApplication::processEvents();
    // expandedTo takes the larger value in each direction. A minimum hint of 600×250 would give
    // 600×300.
    EXPECT_EQ(window.size(), QSize(400, 300).expandedTo(window.minimumSizeHint()));
    EXPECT_TRUE(available.contains(window.frameGeometry())) << window.x() << "," << window.y();
    EXPECT_LE(qAbs(window.frameGeometry().center().x() - available.center().x()), 3);
}

// Rows must appear and respond while both the folder walk and the tag reading are held at gates,
// and the full read of 3,000 files is then timed.
TEST(FirstHour, RowsAppearWhileAFolderOfThousandsIsWalkedAndRead) {
    application();
    testutil::ScratchDir dir;
    // 3,000 files in six album folders: hard links of one tagged fixture.
    const QString source = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"), "source.bin");
    // Six folders of 500 files each make 3,000 files in all.
    const int folders = 6, perFolder = 500, total = folders * perFolder;
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("music/Album %1/").arg(f + 1);
        ASSERT_TRUE(QDir().mkpath(dir.path(folder)));
        for (int i = 0; i < perFolder; ++i) {
            const QString name =
                dir.path(folder + QStringLiteral("%1 - Track.mp3").arg(i + 1, 3, 10, QLatin1Char('0')));
            // POSIX link() returns 0 on success. Each name is a hard link to the same data, so
            // 3,000 files take the disk space of one.
            ASSERT_EQ(::link(source.toLocal8Bit().constData(), name.toLocal8Bit().constData()), 0);
        }
    }

    Session session(dir);
    // Recurse is switched on so the walk enters the six album subfolders.
    session.app.settings().setBool("Settings", "Recurse", true);
    // The walk waits after 1,000 files, the reading at position 800.
    testutil::Gate walkGate, readGate;
    TRecordList list;
    TMainWindow window(session.app, list);
    bool finished = false;
    QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    window.setGeometry(30, 30, 1200, 700);
    window.show();
    TFileListModel& model = *window.fileModel();
    TFileListView* view = window.fileList();

    // The hook receives the running count of found files. At exactly 1,000 the walking thread
    // blocks until walkGate is released.
    window.scanHooks().AfterFound = [&](int found) {
        if (found == 1000) walkGate.wait();
    };
    // Every read of index 800 or higher blocks, so records 0–799 can be read while the rest stay
    // as placeholders.
    window.scanHooks().BeforeRead = [&](int index) {
        if (index >= 800) readGate.wait();
    };
    ASSERT_TRUE(window.openFolder(dir.path("music")));
    // The wait covers both gates being reached and all 1,000 found files being in the model as
    // rows.
    ASSERT_TRUE(
        waitFor([&] { return walkGate.reached() && readGate.reached() && model.rowCount() == 1000; }));

    // Before the walk ends: rows on screen, the first ones read, the window at work.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(window.isScanning());
    EXPECT_TRUE(window.cancelButton()->isVisible());
    // The point (4,4) in the view gives the topmost visible row.
    const QModelIndex top = view->indexAt(QPoint(4, 4));
    ASSERT_TRUE(top.isValid()) << "no row on screen";
    EXPECT_EQ(model.recordIndex(top), 0);
    // Record 0 is below 800 and so is never held back by the read gate; the wait gives its read
    // time to finish.
    ASSERT_TRUE(waitFor([&] { return !list.At(0).Placeholder; }));
    // "Test Artist" comes from the tags of the fixture that every link shares.
    EXPECT_EQ(model.index(0, lcArtist).data().toString(), "Test Artist");
    EXPECT_TRUE(window.statusLabel()->text().contains("1000 files"))
        << window.statusLabel()->text().toStdString();
    // A file not read yet shows its name, dimmed.
    const QModelIndex unread = model.indexOfRecord(900, lcFilename);
    EXPECT_EQ(unread.data().toString(), "401 - Track.mp3");
    // A valid foreground role means the model sets its own colour for an unread row.
    EXPECT_TRUE(unread.data(Qt::ForegroundRole).isValid());
    // The window answers: the keys move through the rows that are there.
    view->setFocus();
    view->setCurrentIndex(model.index(0, lcFilename));
    pressKey(view, Qt::Key_Down);
    pressKey(view, Qt::Key_Down);
    // Two Down presses from record 0 land on record 2, "Album 1/003 - Track.mp3", which is checked
    // again after the sort.
    EXPECT_EQ(model.recordIndex(view->currentIndex()), 2);
    saveShot(&window, "progressive_rows.png");

    // Releasing only the walk lets the rows grow to 3,000. The scan cannot finish, because reads
    // from 800 on are still blocked.
    walkGate.release();
    ASSERT_TRUE(waitFor([&] { return model.rowCount() == total; }));
    EXPECT_FALSE(finished) << "the reading still waits";
    readGate.release();
    ASSERT_TRUE(waitForScan(window, finished));
    EXPECT_EQ(list.Count(), total);
    EXPECT_EQ(list.PlaceholderCount(), 0);
    // The file picked during the scan is still the current one after the sort.
    EXPECT_EQ(window.fileModel()->recordIndex(view->currentIndex()),
              list.IndexOfName(dir.path("music/Album 1/003 - Track.mp3")));
    saveShot(&window, "progressive_done.png");

    // The same folder once more, unhindered: how soon the first row shows, and the whole.
    window.scanHooks() = {};
    finished = false;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(window.openFolder(dir.path("music")));
    qint64 firstRow = -1;
    // Events are handled in slices of 1 ms so the first moment a row is visible is caught closely.
    // The assert gives up after 60 seconds.
    while (!finished) {
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        if (firstRow < 0 && view->indexAt(QPoint(4, 4)).isValid()) firstRow = timer.elapsed();
        ASSERT_LT(timer.elapsed(), 60000);
    }
    // Timings are only printed; the only timing check is that a row appeared at all.
    std::printf("%d files: first row shown after %lld ms, all read and sorted after %lld ms\n", total,
                static_cast<long long>(firstRow), static_cast<long long>(timer.elapsed()));
    EXPECT_GE(firstRow, 0);
    window.close();
}

// Messages for a missing folder, a file opened as a folder, skipped files, find counts and a
// folder with no music.
TEST(FirstHour, MessagesSayWhatHappenedToAFolderAndWhatWasLeftOut) {
    application();
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("music/sub"));
    dir.copy(testutil::fixturePath("mp3_id3v24.mp3"), "music/a.mp3");
    dir.copy(testutil::fixturePath("flac.flac"), "music/sub/b.flac");
    // Three non-music files sit under music: cover.jpg, notes.txt and sub/info.nfo. That makes the
    // "3 other files skipped" expected later; readme.txt lies outside.
    dir.copy(testutil::fixturePath("cover.jpg"), "music/cover.jpg");
    testutil::writeFile(dir.path("music/notes.txt"), "notes");
    testutil::writeFile(dir.path("music/sub/info.nfo"), "info");
    QDir().mkpath(dir.path("nothing"));
    testutil::writeFile(dir.path("nothing/readme.txt"), "x");

    Session session(dir);
    session.app.settings().setBool("Settings", "Recurse", true);
    const TLanguage& lang = session.app.language();
    TRecordList list;
    TMainWindow window(session.app, list);
    bool finished = false;
    QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    window.setGeometry(30, 30, 1100, 560);
    window.show();

    // A folder that is not there, and a file given as a folder: the list says so.
    const struct {
        QString path;
        QString text;
    } problems[] = {
        {dir.path("gone"), "The folder " + dir.path("gone") + " does not exist."},
        {dir.path("music/notes.txt"), dir.path("music/notes.txt") + " is a file, not a folder."},
    };
    for (const auto& p : problems) {
        // The flag is reset for each path so each wait belongs to its own scan.
        finished = false;
        // openFolder is expected to return true even here; the failure shows only in the list's
        // empty text.
        ASSERT_TRUE(window.openFolder(p.path));
        ASSERT_TRUE(waitForScan(window, finished));
        EXPECT_EQ(window.fileModel()->rowCount(), 0);
        EXPECT_EQ(window.fileList()->emptyText(), p.text);
        // The history stores folders with a trailing slash, so the check uses that form.
        EXPECT_FALSE(window.pathHistory().contains(p.path + "/")) << "a folder that failed is not kept";
        EXPECT_FALSE(window.reportLabel()->isVisible());
    }
    saveShot(&window, "folder_missing.png");

    // A folder with music and other files: the status line counts what it left out.
    finished = false;
    ASSERT_TRUE(window.openFolder(dir.path("music")));
    ASSERT_TRUE(waitForScan(window, finished));
    // Recurse is on, so the two music files are a.mp3 and sub/b.flac.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(window.fileList()->emptyText().isEmpty());
    EXPECT_TRUE(window.reportLabel()->isVisible());
    EXPECT_TRUE(window.reportLabel()->text().contains("3 other files skipped"))
        << window.reportLabel()->text().toStdString();
    EXPECT_TRUE(window.reportLabel()->text().contains("<a href")) << "with a link to the list";
    EXPECT_EQ(window.pathHistory().value(0), dir.path("music/")) << "an opened folder joins the history";
    saveShot(&window, "skipped_status.png");
    // The label's signal is emitted directly with the link target, as a click on the link would.
    QMetaObject::invokeMethod(window.reportLabel(), "linkActivated", Q_ARG(QString, "#left-out"));
    ASSERT_NE(window.leftOutDialog(), nullptr);
    const auto* text = window.leftOutDialog()->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    // The dialog must show exactly what LeftOutText builds from the window's scan report,
    // including the full path of each skipped file.
    EXPECT_EQ(text->toPlainText(), LeftOutText(lang, window.scanReport()));
    for (const char* name : {"music/cover.jpg", "music/notes.txt", "music/sub/info.nfo"})
        EXPECT_TRUE(text->toPlainText().contains(dir.path(name))) << name;
    saveShot(window.leftOutDialog(), "left_out.png");
    window.leftOutDialog()->close();

    // Find says how many files match and which columns it searches.
    window.findBox()->setText("flac");
    ASSERT_TRUE(waitFor([&] { return window.fileModel()->findText() == "flac"; }, 5000));
    EXPECT_EQ(window.fileModel()->shownFileCount(), 1);
    EXPECT_TRUE(window.findCountLabel()->isVisible());
    EXPECT_EQ(window.findCountLabel()->text(), "1 of 2 files match");
    EXPECT_TRUE(
        window.findBox()->toolTip().contains("Searches the file name and the columns shown: Artist, Title"))
        << window.findBox()->toolTip().toStdString();
    // A hidden column is not searched: only the Kind column says "MPEG 1 Layer III".
    window.findBox()->setText("MPEG 1 Layer");
    ASSERT_TRUE(waitFor([&] { return window.fileModel()->findText() == "MPEG 1 Layer"; }, 5000));
    EXPECT_EQ(window.fileModel()->shownFileCount(), 1);
    window.fileList()->header()->setSectionHidden(lcKind, true);
    EXPECT_EQ(window.fileModel()->shownFileCount(), 0);
    EXPECT_EQ(window.findCountLabel()->text(), "0 of 2 files match");
    EXPECT_FALSE(window.findBox()->toolTip().contains("Kind"));
    window.fileList()->header()->setSectionHidden(lcKind, false);
    EXPECT_EQ(window.fileModel()->shownFileCount(), 1);
    saveShot(&window, "find_count.png");
    // Clearing the box must hide the count label once the filter text is empty.
    window.findBox()->clear();
    ASSERT_TRUE(waitFor([&] { return window.fileModel()->findText().isEmpty(); }, 5000));
    EXPECT_FALSE(window.findCountLabel()->isVisible());

    // A folder without music.
    finished = false;
    // The folder holds only readme.txt, so the empty text has two lines: no music, and 1 file
    // skipped.
    ASSERT_TRUE(window.openFolder(dir.path("nothing")));
    ASSERT_TRUE(waitForScan(window, finished));
    EXPECT_EQ(window.fileList()->emptyText(), "No music files in this folder.\n1 other files skipped");
    saveShot(&window, "no_music.png");
    window.close();
}

// Group labels for albums and paths, and the label for a missing genre.
TEST(FirstHour, GroupRowsReadWell) {
    application();
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("music/Various"));
    // Both Abbey Road files share one artist, while the two Now 42 files have different artists.
    taggedCopy(dir, "music/a1.mp3", {{"ALBUM", "Abbey Road"}, {"ARTIST", "The Beatles"}, {"TRACK", "1"}});
    taggedCopy(dir, "music/a2.mp3", {{"ALBUM", "Abbey Road"}, {"ARTIST", "The Beatles"}, {"TRACK", "2"}});
    taggedCopy(dir, "music/Various/n1.mp3", {{"ALBUM", "Now 42"}, {"ARTIST", "Zed"}, {"TRACK", "1"}});
    taggedCopy(dir, "music/Various/n2.mp3", {{"ALBUM", "Now 42"}, {"ARTIST", "Amy"}, {"TRACK", "2"}});
    // This file has an artist but no album, so it falls under the no-album label with its own
    // artist.
    taggedCopy(dir, "music/loose.mp3", {{"ARTIST", "Solo"}});

    Session session(dir);
    TSettings& settings = session.app.settings();
    settings.setBool("Settings", "Recurse", true);
    settings.setBool("Settings", "Groupping", true);
    settings.setInt("Settings", "ListSort", lcAlbum);
    settings.setInt("Settings", "ListSortOrder", 1);
    TRecordList list;
    TMainWindow window(session.app, list);
    bool finished = false;
    QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    window.setGeometry(30, 30, 1100, 460);
    window.show();
    ASSERT_TRUE(window.openFolder(dir.path("music")));
    ASSERT_TRUE(waitForScan(window, finished));
    TFileListModel& model = *window.fileModel();
    // By album: the album's own artist, or "Various artists" when its files differ; files
    // without an album under a label of their own.
    EXPECT_EQ(groupTexts(model),
              QStringList({"(no album)  (Solo)", "Abbey Road  (The Beatles)", "Now 42  (Various artists)"}));
    saveShot(&window, "groups_album.png");

    // With Path sorting, files in the opened folder go under "(this folder)" and nested files
    // under their relative folder.
    window.sortBy(lcPath);
    EXPECT_EQ(groupTexts(model), QStringList({"(this folder)", "Various/"}));
    // The Path column is relative to the opened folder too.
    const int nested = list.IndexOfName(dir.path("music/Various/n1.mp3"));
    // The cell holds the path relative to the opened folder, while the file-name tooltip holds the
    // full path.
    EXPECT_EQ(model.indexOfRecord(nested, lcPath).data().toString(), "Various/");
    EXPECT_EQ(model.indexOfRecord(nested, lcFilename).data(Qt::ToolTipRole).toString(),
              dir.path("music/Various/n1.mp3"));
    saveShot(&window, "groups_path.png");
    // No copy was given a genre, so all five files share the single "(no genre)" group.
    window.sortBy(lcGenre);
    EXPECT_EQ(groupTexts(model), QStringList({"(no genre)"}));
    window.close();
}

// Dark, Light and System themes switch at once, and the choice persists to the next start.
TEST(FirstHour, ThemeSwitchesAtOnceAndIsRemembered) {
    application();
    // The desktop palette is saved so that returning to System can be compared with it exactly.
    const QPalette desktop = QApplication::palette();
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("music"));
    for (const char* name : {"mp3_id3v24.mp3", "flac.flac", "vorbis.ogg"})
        dir.copy(testutil::fixturePath(name), QStringLiteral("music/") + QLatin1String(name));
    const TAppFolders folders = foldersIn(dir);
    {
        // A TAppSession is built directly, so that finish() writes the settings and a second
        // session can read them.
        TAppSession session(folders, std::make_unique<TSessionSecretStore>());
        session.start();
        EXPECT_EQ(session.settings().stringValue("Theme"), "System");
        TRecordList list;
        TMainWindow window(session, list);
        bool finished = false;
        QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
        window.setGeometry(30, 30, 1000, 480);
        window.show();
        ASSERT_TRUE(window.openFolder(dir.path("music")));
        ASSERT_TRUE(waitForScan(window, finished));
        ASSERT_TRUE(window.themeAction(TTheme::System)->isChecked());

        window.themeAction(TTheme::Dark)->trigger();
        EXPECT_TRUE(window.themeAction(TTheme::Dark)->isChecked());
        // Dark mode must bring the list's average below 80 and the whole window's below 100, on
        // the 0–255 scale.
        EXPECT_LT(lightness(window.fileList()->viewport()), 80);
        EXPECT_LT(lightness(&window), 100);
        saveShot(&window, "theme_dark.png");

        window.themeAction(TTheme::Light)->trigger();
        // Light mode must raise the list's average above 180.
        EXPECT_GT(lightness(window.fileList()->viewport()), 180);
        saveShot(&window, "theme_light.png");

        window.themeAction(TTheme::System)->trigger();
        EXPECT_EQ(QApplication::palette(), desktop) << "the desktop's colours come back";

        // Dark is chosen last so that Dark is the value finish() saves.
        window.themeAction(TTheme::Dark)->trigger();
        window.close();
        ASSERT_TRUE(session.finish());
    }
    // The saved file is read directly to confirm that the theme reached disk.
    TIniDocument ini;
    ASSERT_TRUE(ini.loadFromFile(folders.settingsFile()));
    EXPECT_EQ(ini.value("Settings", "Theme"), "Dark");
    {
        // The next start is dark from the first paint.
        TAppSession again(folders, std::make_unique<TSessionSecretStore>());
        again.start();
        // The palette is reset to System first, so Dark at this point can only come from the
        // window's constructor, before anything is shown.
        ApplyTheme(TTheme::System);
        TRecordList list;
        TMainWindow window(again, list);
        EXPECT_TRUE(window.themeAction(TTheme::Dark)->isChecked());
        EXPECT_EQ(QApplication::palette().color(QPalette::Base), DarkPalette().color(QPalette::Base));
        window.setTheme(TTheme::System);
    }
    EXPECT_EQ(QApplication::palette(), desktop);
}

// Window title, the Quit key, the sort arrow, column widths, About text, and the details dialog.
TEST(FirstHour, SmallThingsPeopleNotice) {
    application();
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("music"));
    for (const char* name : {"mp3_id3v24.mp3", "flac.flac", "vorbis.ogg", "mp3_cbr.mp3"})
        dir.copy(testutil::fixturePath(name), QStringLiteral("music/") + QLatin1String(name));
    Session session(dir);
    // Filename ascending is stored before the window opens, so the first arrow check expects
    // ascending.
    session.app.settings().setInt("Settings", "ListSort", lcFilename);
    session.app.settings().setInt("Settings", "ListSortOrder", 1);
    TRecordList list;
    TMainWindow window(session.app, list);
    bool finished = false;
    QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    window.setGeometry(30, 30, 1100, 500);
    window.show();
    ASSERT_TRUE(window.openFolder(dir.path("music")));
    ASSERT_TRUE(waitForScan(window, finished));
    TFileListModel& model = *window.fileModel();
    TFileListView* view = window.fileList();

    // The title names the folder.
    EXPECT_EQ(window.windowTitle(), WindowTitle(dir.path("music/"), QStandardPaths::writableLocation(
                                                                        QStandardPaths::HomeLocation)));
    EXPECT_TRUE(window.windowTitle().contains(QFileInfo(dir.path("music")).fileName()));
    // Quit has its key whatever the desktop's theme says.
    EXPECT_EQ(window.quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The header's arrow and the menu's mark point the same way: up for ascending.
    auto arrowPointsUp = [&]() -> int {
        QHeaderView* header = view->header();
        const QImage image = header->grab().toImage();
        // Image pixels are logical pixels times the device pixel ratio, so every offset below is
        // scaled.
        const int scale = int(image.devicePixelRatio());
        // This is the right edge of the Filename section, in image pixels.
        const int right =
            (header->sectionViewportPosition(lcFilename) + header->sectionSize(lcFilename)) * scale;
        // The arrow sits at the right end of the section: the widths of its top and bottom
        // rows of dark pixels tell which way it points.
        // Lines across the header (its border) and the section's divider are left out.
        QList<int> widths;
        for (int y = 0; y < image.height(); ++y) {
            int dark = 0;
            // The band runs from 22 to 3 logical pixels left of that edge, 19 wide.
            for (int x = right - 22 * scale; x < right - 3 * scale; ++x)
                if (x >= 0 && QColor(image.pixel(x, y)).lightness() < 140) ++dark;
            // Rows dark across 14 logical pixels or more are dropped, so a border line filling the
            // 19-pixel band is left out.
            if (dark > 0 && dark < 14 * scale) widths << dark;
        }
        if (widths.size() < 3) return -1;
        // An up arrow is narrow at the top and wide at the bottom. Widths 1, 3, 5, 7 give 1 < 7,
        // so the result is 1.
        return widths.first() < widths.last() ? 1 : 0;
    };
    ASSERT_EQ(model.sortState().Direction, 1);
    // The menu entry for the sort column ends with U+25B2 when ascending and U+25BC when
    // descending.
    EXPECT_TRUE(window.sortAction(lcFilename)->text().endsWith(QString::fromUtf8("\u25B2")));
    EXPECT_EQ(arrowPointsUp(), 1) << "ascending";
    // Sorting by the current column again reverses the direction; the second call at 849 restores
    // ascending.
    window.sortBy(lcFilename);
    ASSERT_EQ(model.sortState().Direction, -1);
    EXPECT_TRUE(window.sortAction(lcFilename)->text().endsWith(QString::fromUtf8("\u25BC")));
    EXPECT_EQ(arrowPointsUp(), 0) << "descending";
    const QImage header = view->header()->grab().toImage();
    EXPECT_TRUE(header.save(artifactPath("sort_arrow_descending.png")));
    window.sortBy(lcFilename);

    // Columns are wide enough for their captions and usual texts.
    QHeaderView* h = view->header();
    const QFontMetrics cells(view->font());
    for (int c :
         {int(lcSamplerate), int(lcMode), int(lcBitRate), int(lcFileSize), int(lcTrack), int(lcYear)}) {
        // Hidden columns have no on-screen width to check, so they are skipped.
        if (h->isSectionHidden(c)) continue;
        EXPECT_GE(h->sectionSize(c),
                  QFontMetrics(h->font()).horizontalAdvance(model.headerData(c, Qt::Horizontal).toString()))
            << c;
        // Each cell text must fit with more than 6 px to spare, measured with the view's font
        // rather than the header's.
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_LT(cells.horizontalAdvance(CellText(list.At(i), c)), h->sectionSize(c) - 6)
                << c << " " << CellText(list.At(i), c).toStdString();
    }
    // Fitting to contents stops a long comment at a share of the list.
    list[0].SetField("COMMENT", QString(600, QLatin1Char('w')));
    h->setSectionHidden(lcComment, false);
    window.autosizeAction()->setChecked(true);
    // Fitting to contents must hold the column between 35% and 45% of the viewport width. For
    // 1,000 px that is 350–450.
    EXPECT_LE(h->sectionSize(lcComment), view->viewport()->width() * 45 / 100);
    EXPECT_GE(h->sectionSize(lcComment), view->viewport()->width() * 35 / 100);
    window.autosizeAction()->setChecked(false);
    h->setSectionHidden(lcComment, true);

    // The About box says what the program is.
    EXPECT_EQ(AboutText(session.app.language(), VELLUM_VERSION).contains(VELLUM_VERSION), true);

    // A double click, and Enter, show the file's details.
    const int tagged = list.IndexOfName(dir.path("music/mp3_id3v24.mp3"));
    const QModelIndex row = model.indexOfRecord(tagged, lcTitle);
    ASSERT_TRUE(row.isValid());
    view->scrollTo(row);
    const QPoint at = view->visualRect(row).center();
    // A double-click event is sent straight to the viewport with both local and global positions,
    // which are equal in value only if the viewport sits at the screen origin.
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    ASSERT_NE(window.detailsDialog(), nullptr);
    // The dialog's tree has section items at the top level, with name/value children in columns 0
    // and 1, joined here as "name=value".
    QTreeWidget* rows = window.detailsDialog()->rows();
    QStringList shown;
    for (int s = 0; s < rows->topLevelItemCount(); ++s)
        for (int r = 0; r < rows->topLevelItem(s)->childCount(); ++r)
            shown << rows->topLevelItem(s)->child(r)->text(0) + "=" +
                         rows->topLevelItem(s)->child(r)->text(1);
    EXPECT_TRUE(shown.contains("Artist=Test Artist")) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains("Album=Test Album"));
    EXPECT_TRUE(shown.contains("Sample rate=44100 Hz"));
    saveShot(window.detailsDialog(), "file_details.png");
    window.detailsDialog()->close();
    // Events are processed so the closed dialog is gone before Return opens the next one.
    QApplication::processEvents();
    view->setCurrentIndex(model.indexOfRecord(list.IndexOfName(dir.path("music/flac.flac")), lcFilename));
    pressKey(view, Qt::Key_Return);
    ASSERT_NE(window.detailsDialog(), nullptr);
    // A title ending in "flac.flac" shows the dialog opened for the current row, not the earlier
    // file.
    EXPECT_TRUE(window.detailsDialog()->windowTitle().endsWith("flac.flac"));
    window.detailsDialog()->close();
    window.close();
}
