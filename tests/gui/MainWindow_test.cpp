/*
 * Checks the main window against its settings file over two sessions that share one set of scratch
 * folders. The first session starts on a folder given as an argument and shows the language's
 * captions and the fresh column layout. It is then moved and resized, and closed so that finish()
 * writes the settings. The test reads that file directly and starts a second session, which must
 * place the window from it. A second test maximises a window and checks that the normal rectangle
 * is stored, together with the maximised flag.
 */
#include "app/AppSession.h"
#include "app/WindowPlacement.h"
#include "gui/MainWindow.h"

#include "GuiSupport.h"
#include "common/TestUtil.h"
#include "filelist/ListColumns.h"
#include "gui/FileListModel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTreeView>
#include <gtest/gtest.h>

using guitest::application;
using guitest::artifactPath;
using guitest::foldersIn;

TEST(MainWindow, ShowsLanguageTextsAndKeepsItsPlacement) {
    application();
    testutil::ScratchDir dir;
    const TAppFolders folders = foldersIn(dir);
    QDir().mkpath(dir.path("music"));

    QRect frame;
    {
        TAppSession session(folders, std::make_unique<TSessionSecretStore>());
        // The start folder is given as a command-line argument would be; the window shows it in
        // the path box with a trailing separator.
        session.setStartFolder(TAppSession::StartFolderFromArgument(dir.path("music")));
        session.start();
        // Set before the window exists, so the window reads both entries.
        session.settings().setHistory("Paths", {"/srv/music/", "/home/me/Music/"});
        TMainWindow window(session);
        bool finished = false;
        QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
        window.showAsSaved();
        QApplication::processEvents();

        EXPECT_EQ(window.folderMenu()->title(), session.language().text("dlg_main_lbl_path"));
        EXPECT_EQ(window.folderMenu()->title(), "Folder");
        EXPECT_EQ(window.optionsMenu()->title(), "Settings");
        EXPECT_EQ(window.pathLabel()->text(), "Folder");
        EXPECT_EQ(window.pathBox()->currentText(), dir.path("music/"));
        EXPECT_EQ(window.fileModel()->headerData(2, Qt::Horizontal).toString(), "Artist");
        // The fresh column layout: title second, comment hidden.
        EXPECT_EQ(window.fileList()->header()->logicalIndex(1), 2);
        EXPECT_TRUE(window.fileList()->header()->isSectionHidden(8));

        window.setGeometry(120, 60, 1000, 640);
        QApplication::processEvents();
        frame = window.frameGeometry();
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        const QString png = artifactPath("mainwindow_empty.png");
        EXPECT_TRUE(shot.save(png)) << png.toStdString();
        std::printf("screenshot: %s\n", qPrintable(png));

        // The folder opened at start has been read (and joined the history).
        ASSERT_TRUE(guitest::waitFor([&] { return finished && !window.isScanning(); }));
        window.close();
        QApplication::processEvents();
        ASSERT_TRUE(session.finish());
    }

    TIniDocument ini;
    ASSERT_TRUE(ini.loadFromFile(folders.settingsFile()));
    // The frame's corner and the size inside it.
    const QRect placed(ini.value("Settings", "wd_y").toInt(), ini.value("Settings", "wd_x").toInt(),
                       ini.value("Settings", "wd_w").toInt(), ini.value("Settings", "wd_h").toInt());
    EXPECT_EQ(placed.size(), QSize(1000, 640));
    EXPECT_EQ(placed.topLeft(), frame.topLeft());
    EXPECT_EQ(ini.value("Settings", "wd_max"), "0");
    // The folder opened at start heads the history.
    EXPECT_EQ(ini.value("Paths", "Line0"), dir.path("music/"));
    EXPECT_EQ(ini.value("Paths", "Line1"), "/srv/music/");
    // The fresh layout's order and visibility, with widths the font gave.
    TColumnLayout saved, fresh;
    saved.apply(ini.value("Settings", "ListColumnOrder"));
    // The fresh layout, parsed to compare column order and visibility position by position with
    // the saved one.
    fresh.apply(TColumnLayout::FreshLayout());
    ASSERT_EQ(saved.positions().size(), fresh.positions().size());
    for (int p = 0; p < fresh.positions().size(); ++p) {
        EXPECT_EQ(saved.positions()[p].column, fresh.positions()[p].column) << p;
        EXPECT_EQ(saved.positions()[p].visible, fresh.positions()[p].visible) << p;
        EXPECT_GT(saved.positions()[p].width, 20) << p;
    }

    // A second start restores the rectangle, kept within the (small, offscreen) screen.
    TAppSession again(folders, std::make_unique<TSessionSecretStore>());
    again.start();
    TMainWindow window(again);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    TWindowPlacement expected;
    expected.normal = placed;
    // The expected place comes from the same placement logic, given the primary screen's available
    // area as the only screen.
    const TWindowGeometry where = expected.place({available}, 0, {}, window.minimumSizeHint());
    EXPECT_EQ(window.pos(), where.FramePos);
    // (A screen smaller than the window can be leaves it at its least size.)
    EXPECT_EQ(window.size(), where.ClientSize.expandedTo(window.minimumSizeHint()));
    // Only a stored rectangle that fits the screen must come back unchanged.
    if (available.contains(placed)) {
        EXPECT_EQ(window.pos(), placed.topLeft());
        EXPECT_EQ(window.size(), placed.size());
    }
    // Stored widths are the user's: kept as they were.
    EXPECT_EQ(window.fileList()->header()->sectionSize(lcArtist), saved.column(lcArtist).width);
}

TEST(MainWindow, MaximisedWindowSavesItsNormalRectangle) {
    application();
    testutil::ScratchDir dir;
    const TAppFolders folders = foldersIn(dir);
    QRect frame;
    {
        TAppSession session(folders, std::make_unique<TSessionSecretStore>());
        session.start();
        TMainWindow window(session);
        // This sets the client area; the frame extends beyond it.
        window.setGeometry(100, 40, 700, 500);
        window.show();
        QApplication::processEvents();
        frame = window.frameGeometry();
        window.showMaximized();
        QApplication::processEvents();
        window.close();
        ASSERT_TRUE(session.finish());
    }
    TIniDocument ini;
    ASSERT_TRUE(ini.loadFromFile(folders.settingsFile()));
    EXPECT_EQ(ini.value("Settings", "wd_max"), "1");
    // The corner of the normal window's frame (the client area was put at 100, 40).
    EXPECT_EQ(ini.value("Settings", "wd_x").toInt(), frame.top());
    EXPECT_EQ(ini.value("Settings", "wd_y").toInt(), frame.left());
    // Decorations lie above and to the left of the client area, so the frame corner is at most
    // (100, 40).
    EXPECT_LE(frame.top(), 40);
    EXPECT_LE(frame.left(), 100);
    // The normal client size is stored, not the maximised one.
    EXPECT_EQ(ini.value("Settings", "wd_w"), "700");
    EXPECT_EQ(ini.value("Settings", "wd_h"), "500");
}
