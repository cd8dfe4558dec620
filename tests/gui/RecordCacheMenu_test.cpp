/*
 * Tests how the main window keeps, clears and reports its record cache when it scans the fixture
 * folder. Each test builds its own scratch session and window, opens the fixtures through
 * openAndWait, and then reads the cache file through its own TRecordCache. The checks cover the
 * two settings actions, a scan with the cache off, a folder named relative to the working folder,
 * and a cache folder that cannot be made.
 */
#include "app/SecretStore.h"
#include "cache/RecordCache.h"
#include "gui/MainWindow.h"

#include "GuiSupport.h"
#include "common/TestUtil.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

using guitest::application;

namespace {
QString fixtures() {
    return QStringLiteral(VELLUM_FIXTURE_DIR);
}

// Opens a folder and runs events until the window has sent scanFinished and no longer scans. It
// returns false if openFolder refuses, in which case it does not wait, or if waitFor gives up.
bool openAndWait(TMainWindow& window, const QString& folder) {
    bool finished = false;
    const auto c = QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    const bool started = window.openFolder(folder);
    // Both conditions are needed: the flag alone could be set while the window still reports a
    // scan in progress.
    const bool done = started && guitest::waitFor([&] { return finished && !window.isScanning(); });
    // The lambda holds a reference to the local flag, so the connection is dropped before that
    // flag goes out of scope.
    QObject::disconnect(c);
    return done;
}
} // namespace

TEST(RecordCacheMenu, TheWindowKeepsRecordsAndItsSettingsMenuClearsThem) {
    application();
    testutil::ScratchDir dir;
    guitest::Session session(dir);
    const QString file = session.app.folders().recordCacheFile();
    EXPECT_TRUE(file.startsWith(dir.path("cache/")));
    TMainWindow window(session.app);
    window.show();
    EXPECT_TRUE(window.useCacheAction()->isChecked()) << "on by default";
    EXPECT_EQ(window.useCacheAction()->text(), "Keep a record cache");
    EXPECT_EQ(window.clearCacheAction()->text(), "Clear the record cache");
    EXPECT_TRUE(window.optionsMenu()->actions().contains(window.clearCacheAction()));

    ASSERT_TRUE(openAndWait(window, fixtures()));
    const int files = int(window.scanReport().Found);
    // The fixtures were made long before: their records are kept.
    TRecordCache cache(file);
    // Every file the scan found has a record, so the count in the cache file equals the scan
    // report's Found.
    EXPECT_EQ(cache.Count(), files);
    // Clearing goes through the options menu's action, and the count drops to zero right away.
    window.clearCacheAction()->trigger();
    EXPECT_EQ(cache.Count(), 0);

    // Switched off: no record is kept, and the setting stays off.
    window.useCacheAction()->setChecked(false);
    // With the action unchecked, a second scan of the same folder adds nothing to the emptied
    // cache.
    ASSERT_TRUE(openAndWait(window, fixtures()));
    EXPECT_EQ(cache.Count(), 0);
    // storeState writes the window's settings, so the setting is read only after it.
    window.storeState();
    EXPECT_FALSE(session.app.settings().boolValue(QStringLiteral("UseRecordCache")));
}

TEST(RecordCacheMenu, AFolderNamedRelativeToTheWorkingFolderIsOpenedByItsAbsolutePath) {
    application();
    testutil::ScratchDir dir;
    guitest::Session session(dir);
    TMainWindow window(session.app);
    window.show();
    const QFileInfo folder(QDir::cleanPath(fixtures()));
    const QString before = QDir::currentPath();
    // Working from the folder that holds the fixtures makes folder.fileName() a relative name.
    ASSERT_TRUE(QDir::setCurrent(folder.absolutePath())); // the folder holding it
    const bool opened = openAndWait(window, folder.fileName());
    // The old working folder is restored before the ASSERT below, so a failure cannot leave later
    // tests running from another folder.
    QDir::setCurrent(before);
    ASSERT_TRUE(opened);
    // Shown and kept in the cache under the path that names it from anywhere.
    EXPECT_TRUE(QDir::isAbsolutePath(window.currentFolder())) << window.currentFolder().toStdString();
    // The paths are compared in canonical form, so symbolic links or extra separators in the
    // fixture path do not matter.
    EXPECT_EQ(QDir(window.currentFolder()).canonicalPath(), folder.canonicalFilePath())
        << window.currentFolder().toStdString();
    TRecordCache cache(session.app.folders().recordCacheFile());
    EXPECT_EQ(cache.Count(), int(window.scanReport().Found));
}

TEST(RecordCacheMenu, AnUnusableCacheIsReportedOnceInTheStatusLine) {
    application();
    testutil::ScratchDir dir;
    ASSERT_TRUE(testutil::writeFile(dir.path("file"), "a file, not a folder"));
    TAppFolders folders = guitest::foldersIn(dir);
    // The cache folder lies under a regular file, so it can never be created.
    folders.cacheFolder = dir.path("file/cache/");
    // The session is built by hand rather than through guitest::Session, so the folders can be
    // changed before start.
    TAppSession session(folders, std::make_unique<TSessionSecretStore>());
    session.start();
    TMainWindow window(session);
    window.show();
    ASSERT_TRUE(openAndWait(window, fixtures()));
    EXPECT_TRUE(window.reportLabel()->isVisible());
    EXPECT_TRUE(window.reportLabel()->text().contains("The record cache is off: "))
        << window.reportLabel()->text().toStdString();
    // More than 20 files found shows that the scan carried on without a cache.
    EXPECT_GT(window.scanReport().Found, 20) << "the scan went on";
    ASSERT_TRUE(openAndWait(window, fixtures()));
    // A second scan must not show the cache message again.
    EXPECT_FALSE(window.reportLabel()->text().contains("record cache") && window.reportLabel()->isVisible());
    session.finish();
}
