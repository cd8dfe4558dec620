// The window takes its colours from the desktop's palette and scales with the screen. The
// same test runs a second time under a scale factor of 2 (see tests/CMakeLists.txt).

#include "GuiSupport.h"

#include "app/AppSession.h"
#include "filelist/RecordList.h"
#include "gui/FileListView.h"
#include "gui/MainWindow.h"

#include <QDir>
#include <QHeaderView>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace guitest;

namespace {

// The colours a dark desktop theme hands to applications.
QPalette darkDesktopPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 32), text(232, 232, 232);
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, window);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::Button, window);
        p.setColor(g, QPalette::ButtonText, text);
        p.setColor(g, QPalette::Highlight, QColor(53, 110, 200));
        p.setColor(g, QPalette::HighlightedText, Qt::white);
    }
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    return p;
}

// Share of pixels in a rectangle (physical pixels) at most / at least a lightness.
double shareOf(const QImage& image, const QRect& area, const std::function<bool(int)>& test) {
    qint64 hits = 0, all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            ++all;
            if (test(QColor(image.pixel(x, y)).lightness())) ++hits;
        }
    return all ? double(hits) / double(all) : 0;
}

} // namespace

TEST(Appearance, DarkDesktopGivesADarkWindowThatScalesWithTheScreen) {
    application();
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(darkDesktopPalette());

    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("music"));
    for (const char* name : {"mp3_id3v24.mp3", "flac.flac", "vorbis.ogg", "aac.m4a", "opus.opus"})
        dir.copy(testutil::fixturePath(name), QStringLiteral("music/") + QLatin1String(name));
    {
        Session session(dir);
        session.app.setStartFolder(TAppSession::StartFolderFromArgument(dir.path("music")));
        TRecordList list;
        TMainWindow window(session.app, list);
        bool finished = false;
        QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
        window.setGeometry(40, 40, 1100, 520);
        window.showAsSaved();
        ASSERT_TRUE(waitFor([&] { return finished && !window.isScanning(); }));
        ASSERT_EQ(list.Count(), 5);

        // The screenshot has the screen's pixel density: twice the pixels under a scale of 2.
        const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        EXPECT_DOUBLE_EQ(window.devicePixelRatioF(), scale);
        const QImage shot = window.grab().toImage();
        EXPECT_DOUBLE_EQ(shot.devicePixelRatio(), scale);
        EXPECT_EQ(shot.width(), qRound(window.width() * scale));
        const QString png = artifactPath(scale > 1 ? "filelist_dark@2x.png" : "filelist_dark.png");
        EXPECT_TRUE(shot.save(png)) << png.toStdString();
        std::printf("screenshot: %s\n", qPrintable(png));

        // The list is dark with light text, as the desktop asks.
        QWidget* viewport = window.fileList()->viewport();
        const QRect logical(viewport->mapTo(&window, QPoint(0, 0)), viewport->size());
        const QRect area(qRound(logical.x() * scale), qRound(logical.y() * scale),
                         qRound(logical.width() * scale), qRound(logical.height() * scale));
        EXPECT_GT(shareOf(shot, area, [](int l) { return l < 70; }), 0.8);
        EXPECT_GT(shareOf(shot, area, [](int l) { return l > 170; }), 0.002);
        // So is the window around it (an empty stretch of the status line).
        EXPECT_LT(QColor(shot.pixel(shot.width() / 2, shot.height() - qRound(4 * scale))).lightness(), 90);

        window.close();
        QApplication::processEvents();
    }
    QApplication::setPalette(saved);
}
