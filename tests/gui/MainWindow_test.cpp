#include "app/AppSession.h"
#include "app/WindowPlacement.h"
#include "gui/MainWindow.h"

#include "common/TestUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
QApplication& application() {
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Screenshots go to $VELLUM_ARTIFACT_DIR, else to "artifacts" in the working folder.
QString artifactPath(const QString& name) {
    QString dir = qEnvironmentVariable("VELLUM_ARTIFACT_DIR");
    if (dir.isEmpty()) dir = QDir::currentPath() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

TAppFolders foldersIn(const testutil::ScratchDir& dir) {
    TAppFolders f = TAppFolders::Resolve(dir.path("prog"));
    f.settingsFolder = dir.path("home/");
    f.scriptsFolder = dir.path("home/scripts/");
    f.languageFolder = QStringLiteral(VELLUM_DATA_DIR "/lang/");
    f.shippedScriptsFolder = QStringLiteral(VELLUM_DATA_DIR "/scripts/");
    return f;
}
} // namespace

TEST(MainWindow, ShowsLanguageTextsAndKeepsItsPlacement) {
    application();
    testutil::ScratchDir dir;
    const TAppFolders folders = foldersIn(dir);
    QDir().mkpath(dir.path("music"));

    {
        TAppSession session(folders, std::make_unique<TSessionSecretStore>());
        session.setStartFolder(TAppSession::StartFolderFromArgument(dir.path("music")));
        session.start();
        session.settings().setHistory("Paths", {"/srv/music/", "/home/me/Music/"});
        TMainWindow window(session);
        window.showAsSaved();
        QApplication::processEvents();

        EXPECT_EQ(window.folderMenu()->title(), session.language().text("dlg_main_lbl_path"));
        EXPECT_EQ(window.folderMenu()->title(), "Folder");
        EXPECT_EQ(window.optionsMenu()->title(), "Settings");
        EXPECT_EQ(window.pathLabel()->text(), "Folder");
        EXPECT_EQ(window.pathBox()->currentText(), dir.path("music/"));
        EXPECT_EQ(window.fileList()->headerItem()->text(2), "Artist");
        // The fresh column layout: title second, comment hidden.
        EXPECT_EQ(window.fileList()->header()->logicalIndex(1), 2);
        EXPECT_TRUE(window.fileList()->header()->isSectionHidden(8));

        auto* item = new QTreeWidgetItem(window.fileList());
        const QStringList sample = {"01 - Opening.flac",
                                    "/srv/music/Album/",
                                    "Example Artist",
                                    "Opening",
                                    "01",
                                    "Example Album",
                                    "2024",
                                    "Ambient"};
        for (int c = 0; c < sample.size(); ++c) item->setText(c, sample[c]);
        item->setText(11, "3:41");
        item->setText(16, "FLAC");

        window.setGeometry(120, 60, 1000, 640);
        QApplication::processEvents();
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        const QString png = artifactPath("mainwindow.png");
        EXPECT_TRUE(shot.save(png)) << png.toStdString();
        std::printf("screenshot: %s\n", qPrintable(png));

        window.close();
        QApplication::processEvents();
        ASSERT_TRUE(session.finish());
    }

    TIniDocument ini;
    ASSERT_TRUE(ini.loadFromFile(folders.settingsFile()));
    const QRect placed(ini.value("Settings", "wd_y").toInt(), ini.value("Settings", "wd_x").toInt(),
                       ini.value("Settings", "wd_w").toInt(), ini.value("Settings", "wd_h").toInt());
    EXPECT_EQ(placed.size(), QSize(1000, 640));
    EXPECT_EQ(ini.value("Settings", "wd_max"), "0");
    EXPECT_EQ(ini.value("Paths", "Line0"), "/srv/music/");
    EXPECT_EQ(ini.value("Settings", "ListColumnOrder"), TColumnLayout::FreshLayout());

    // A second start restores the rectangle, kept within the (small, offscreen) screen.
    TAppSession again(folders, std::make_unique<TSessionSecretStore>());
    again.start();
    TMainWindow window(again);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    TWindowPlacement expected;
    expected.normal = placed;
    EXPECT_EQ(window.geometry(), expected.placeOn(available, {}));
    if (available.contains(placed)) {
        EXPECT_EQ(window.geometry(), placed);
    }
}

TEST(MainWindow, MaximisedWindowSavesItsNormalRectangle) {
    application();
    testutil::ScratchDir dir;
    const TAppFolders folders = foldersIn(dir);
    {
        TAppSession session(folders, std::make_unique<TSessionSecretStore>());
        session.start();
        TMainWindow window(session);
        window.setGeometry(100, 40, 700, 500);
        window.show();
        window.showMaximized();
        QApplication::processEvents();
        window.close();
        ASSERT_TRUE(session.finish());
    }
    TIniDocument ini;
    ASSERT_TRUE(ini.loadFromFile(folders.settingsFile()));
    EXPECT_EQ(ini.value("Settings", "wd_max"), "1");
    EXPECT_EQ(ini.value("Settings", "wd_x"), "40");
    EXPECT_EQ(ini.value("Settings", "wd_y"), "100");
    EXPECT_EQ(ini.value("Settings", "wd_w"), "700");
    EXPECT_EQ(ini.value("Settings", "wd_h"), "500");
}
