// The running operation in the window's status area: count and percentage, the bar, Cancel
// by button and by Escape, the busy cursor, one operation at a time, and what a cancelled
// operation says at the end.

#include "GuiSupport.h"

#include "filelist/RecordList.h"
#include "fileops/Operation.h"
#include "gui/MainWindow.h"
#include "gui/OperationStatus.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace guitest;

TEST(OperationStatus, ShowsProgressAndCancelsByButtonAndEscape) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    QDir().mkpath(dir.path("music"));
    TRecordList list;
    TMainWindow window(session.app, list);
    window.setGeometry(40, 40, 1000, 600);
    window.show();
    QApplication::processEvents();
    TOperation& op = window.operation();
    QLabel* label = window.operationStatus()->label();
    QToolButton* cancel = window.cancelButton();
    QProgressBar* bar = window.progressBar();
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    int stops = 0;
    ASSERT_TRUE(op.Start("Moving files", 10, [&] { ++stops; }));
    QApplication::processEvents();
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(label->text(), "Moving files: 0 of 10 (0%)");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // Busy: the window starts nothing else meanwhile.
    EXPECT_TRUE(window.isScanning());
    EXPECT_FALSE(window.openFolder(dir.path("music")));
    EXPECT_FALSE(op.Start("Copying files", 2));

    op.Advance(3);
    op.SetItemFraction(0.5);
    QApplication::processEvents();
    EXPECT_EQ(label->text(), "Moving files: 3 of 10 (35%)");
    EXPECT_EQ(bar->value(), 35);
    const QImage shot = window.grab().toImage();
    const QString png = artifactPath("operation_progress.png");
    EXPECT_TRUE(shot.save(png)) << png.toStdString();
    std::printf("screenshot: %s\n", qPrintable(png));

    click(cancel, cancel->rect().center());
    QApplication::processEvents();
    EXPECT_TRUE(op.IsCancelled());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_TRUE(label->text().endsWith("cancelling")) << label->text().toStdString();
    // The work ends at its next item and says how far it got.
    op.Finish("3 files moved.");
    QApplication::processEvents();
    EXPECT_EQ(label->text(), "Cancelled after 3 of 10. 3 files moved.");
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(window.isScanning());

    // Escape from any control of the window; an operation without a total shows activity.
    ASSERT_TRUE(op.Start("Reading", 0));
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(label->text(), "Reading: 0");
    pressKey(window.fileList(), Qt::Key_Escape);
    EXPECT_TRUE(op.IsCancelled());
    op.SetProgress(12);
    op.Finish();
    QApplication::processEvents();
    EXPECT_EQ(label->text(), "Cancelled after 12.");

    // Finished without a cancel and without a result: nothing stays in view.
    ASSERT_TRUE(op.Start("Counting", 2));
    op.Advance(2);
    op.Finish();
    QApplication::processEvents();
    EXPECT_FALSE(label->isVisible());
    // Escape while idle is the window's own again (it cancels nothing).
    pressKey(window.fileList(), Qt::Key_Escape);
    EXPECT_FALSE(op.IsRunning());
}
