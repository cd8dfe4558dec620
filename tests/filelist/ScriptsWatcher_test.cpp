// The scripts-folder watcher reports files added, rewritten and removed, once per burst.

#include "FilelistSupport.h"
#include "common/TestUtil.h"
#include "filelist/ScriptsWatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Runs events until the count moves past `from` (or a few seconds pass).
int waitForChange(const int& count, int from, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (count == from && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Let any trailing events of the same burst arrive.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return count;
}
} // namespace

TEST(ScriptsWatcher, ReportsNewRewrittenAndRemovedScripts) {
    filelisttest::ensureApp();
    testutil::ScratchDir dir;
    TScriptsWatcher watcher;
    int changes = 0;
    QObject::connect(&watcher, &TScriptsWatcher::Changed, [&] { ++changes; });
    ASSERT_TRUE(watcher.Watch(dir.path(), 50));

    const std::function<void()> steps[] = {
        [&] { testutil::writeFile(dir.path("list.tse"), "first"); },
        [&] { testutil::writeFile(dir.path("list.tse"), "second, longer"); },
        [&] { QFile::rename(dir.path("list.tse"), dir.path("album.tse")); },
        [&] { QFile::remove(dir.path("album.tse")); },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const int before = changes;
        steps[i]();
        EXPECT_EQ(waitForChange(changes, before), before + 1) << "step " << i;
    }
    watcher.Stop();
    testutil::writeFile(dir.path("late.tse"), "x");
    const int stopped = changes;
    EXPECT_EQ(waitForChange(changes, stopped, 500), stopped) << "no reports after Stop";
    EXPECT_FALSE(watcher.Watch(dir.path("missing")));
}
