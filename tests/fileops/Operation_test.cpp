// The one running operation: one at a time, progress and percentage, cancel and what a
// cancelled operation says, progress reported from a worker thread.

#include "FileopsSupport.h"

#include "fileops/Operation.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

using namespace fileopstest;

TEST(Operation, OneAtATimeAndCounter) {
    ensureApp();
    TOperation op;
    EXPECT_FALSE(op.IsRunning());
    EXPECT_TRUE(op.IsCancelled()); // the stop flag is set while idle
    EXPECT_EQ(op.Counter(), 1);
    int started = 0;
    QObject::connect(&op, &TOperation::Started, [&] { ++started; });
    ASSERT_TRUE(op.Start("Moving files", 4));
    EXPECT_FALSE(op.Start("Copying files", 2));
    EXPECT_EQ(op.Title(), "Moving files");
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(op.IsCancelled());
    EXPECT_EQ(op.Counter(), 1);
    op.Advance();
    op.Advance();
    EXPECT_EQ(op.Counter(), 3);
    EXPECT_EQ(op.ProgressText(), "Moving files: 2 of 4 (50%)");
    QString finished;
    QObject::connect(&op, &TOperation::Finished, [&](const QString& s) { finished = s; });
    op.Finish("2 files moved.");
    EXPECT_FALSE(op.IsRunning());
    EXPECT_EQ(finished, "2 files moved.");
    EXPECT_EQ(op.Summary(), "2 files moved.");
    EXPECT_FALSE(op.WasCancelled());
    EXPECT_EQ(op.Counter(), 1);
    // The next one starts afresh.
    ASSERT_TRUE(op.Start("Copying files"));
    EXPECT_EQ(op.Done(), 0);
    EXPECT_EQ(op.Percent(), -1);
    EXPECT_EQ(op.ProgressText(), "Copying files: 0");
    EXPECT_TRUE(op.Summary().isEmpty());
    op.Finish();
}

TEST(Operation, Percentages) {
    const struct {
        int done;
        int total;
        double fraction;
        int percent;
    } cases[] = {
        {0, 10, 0, 0}, {3, 10, 0, 30}, {3, 10, 0.5, 35}, {9, 10, 0.999, 99}, {10, 10, 0, 100},
        {1, 3, 0, 33}, {0, 0, 0, -1},  {12, 10, 0, 100}, {0, 1, 1.0, 99},    {2, 2000000, 0, 0},
    };
    for (const auto& c : cases) {
        TOperation op;
        ASSERT_TRUE(op.Start("x", c.total));
        op.SetProgress(c.done);
        op.SetItemFraction(c.fraction);
        EXPECT_EQ(op.Percent(), c.percent) << c.done << " of " << c.total << " + " << c.fraction;
        op.Finish();
    }
    EXPECT_EQ(ProgressCountText(3, 10, 30), "3 of 10 (30%)");
    EXPECT_EQ(ProgressCountText(7, 0, -1), "7");
}

// Cancel sets the flag, runs the operation's own stop once and reports; the operation still
// runs until its work ends, and then says how far it got.
TEST(Operation, CancelSaysHowFarItGot) {
    ensureApp();
    TOperation op;
    int stops = 0;
    int requests = 0;
    QObject::connect(&op, &TOperation::CancelRequested, [&] { ++requests; });
    op.Cancel(); // idle: nothing
    EXPECT_EQ(requests, 0);
    ASSERT_TRUE(op.Start("Moving files", 10, [&] { ++stops; }));
    op.Advance(3);
    op.Cancel();
    op.Cancel();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(op.IsCancelled());
    EXPECT_TRUE(op.IsRunning());
    EXPECT_FALSE(op.Start("Other"));
    op.Finish("3 files moved.");
    EXPECT_TRUE(op.WasCancelled());
    EXPECT_EQ(op.Summary(), "Cancelled after 3 of 10. 3 files moved.");

    // Without a total, and stopped by a signal handler's request.
    ASSERT_TRUE(op.Start("Reading"));
    op.SetProgress(42);
    op.RequestStop();
    EXPECT_TRUE(op.IsCancelled());
    op.Finish();
    EXPECT_EQ(op.Summary(), "Cancelled after 42.");
    EXPECT_EQ(stops, 1); // each operation's own stop; this one had none
}

// Work on another thread: its progress reaches this thread queued, throttled, ending with
// the last count; a cancel from here stops it at the next item.
TEST(Operation, ProgressFromAWorkerThread) {
    ensureApp();
    TOperation op;
    QList<int> seen;
    QObject::connect(&op, &TOperation::ProgressChanged, &op, [&](int done) {
        EXPECT_EQ(QThread::currentThread(), op.thread());
        seen << done;
    });
    constexpr int kItems = 20000;
    ASSERT_TRUE(op.Start("Counting", kItems));
    std::atomic<int> processed{0};
    QThread* worker = QThread::create([&] {
        for (int i = 0; i < kItems && !op.IsCancelled(); ++i) {
            processed.fetch_add(1);
            op.Advance();
        }
    });
    worker->start();
    ASSERT_TRUE(waitFor([&] { return worker->isFinished(); }));
    worker->wait();
    delete worker;
    QCoreApplication::processEvents();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), kItems);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // One report per percent at least, far fewer than one per item.
    EXPECT_GE(seen.size(), 100);
    EXPECT_LT(seen.size(), kItems / 10);
    op.Finish();

    ASSERT_TRUE(op.Start("Counting", 1000000));
    processed = 0;
    QThread* slow = QThread::create([&] {
        for (int i = 0; i < 1000000 && !op.IsCancelled(); ++i) {
            processed.fetch_add(1);
            op.Advance();
            QThread::usleep(50);
        }
    });
    slow->start();
    ASSERT_TRUE(waitFor([&] { return processed.load() > 10; }));
    op.Cancel();
    slow->wait();
    delete slow;
    op.Finish();
    EXPECT_LT(processed.load(), 1000000);
    EXPECT_EQ(op.Summary(), QString("Cancelled after %1 of 1000000.").arg(processed.load()));
}

// Work on a worker thread, its end back on the owner's thread; one piece of work at a time,
// and only for a running operation.
TEST(Operation, RunInBackground) {
    ensureApp();
    TOperation op;
    EXPECT_FALSE(op.RunInBackground([] {}, [] {})); // no operation runs
    ASSERT_TRUE(op.Start("Working", 3));
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    std::atomic<bool> release{false};
    ASSERT_TRUE(op.RunInBackground(
        [&] {
            workThread = QThread::currentThread();
            while (!release.load()) QThread::msleep(1);
            op.Advance(3);
        },
        [&] {
            doneThread = QThread::currentThread();
            op.Finish("3 done.");
        }));
    EXPECT_TRUE(op.IsWorking());
    EXPECT_FALSE(op.RunInBackground([] {}, [] {}));
    release = true;
    ASSERT_TRUE(waitFor([&] { return !op.IsRunning(); }));
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(doneThread, QThread::currentThread());
    EXPECT_FALSE(op.IsWorking());
    EXPECT_EQ(op.Summary(), "3 done.");

    // Waiting (at shutdown) runs done at once, and only once.
    int dones = 0;
    ASSERT_TRUE(op.Start("Working", 1));
    ASSERT_TRUE(op.RunInBackground([&] { QThread::msleep(20); }, [&] { ++dones; }));
    op.WaitForWork();
    EXPECT_EQ(dones, 1);
    EXPECT_FALSE(op.IsWorking());
    // The next work's end is not mistaken for the one already waited for.
    ASSERT_TRUE(op.RunInBackground([&] { QThread::msleep(50); }, [&] { dones += 10; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dones, 1);
    ASSERT_TRUE(waitFor([&] { return dones == 11; }));
    op.Finish();
}
