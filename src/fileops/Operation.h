#pragma once
// The one running operation: the folder scan and every batch command (moving files, saving
// tags, renaming, generating) run as it, one at a time. It holds what the window's busy
// state shows (a title, items done of a total, the percentage), the stop flag the work
// checks between items, and at the end a sentence saying how far the work got.
//
// Start and Finish belong to the thread that owns the object (the window's); everything
// else may be called from the thread doing the work. Signals emitted there reach the
// window queued.
//
//     if (!operation.Start(title, files.size())) return;   // another one runs
//     for (const QString& file : files) {
//         if (operation.IsCancelled()) break;
//         ...                                                // one item
//         operation.Advance();
//     }
//     operation.Finish(resultSentence);
//
// Work that blocks (files, tags) runs on a worker thread while the window stays responsive:
//
//     operation.Start(title, files.size());
//     operation.RunInBackground([=] { results = Work(files, &operation); },   // worker thread
//                               [=] { Apply(results); operation.Finish(summary); });  // owner's thread
//
// A cancelled operation keeps what it did before the cancel: the work only stops taking
// new items (and may give up the one in hand when that leaves nothing half done).

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

class TOperation : public QObject {
    Q_OBJECT
public:
    explicit TOperation(QObject* parent = nullptr);
    ~TOperation() override;

    // Starts an operation with total items (0: not known; the display then shows activity
    // only). onCancel runs at Cancel, on the cancelling thread, to stop what the work waits
    // on (a scan's readers, a lookup's connection). False, and nothing changes, while
    // another operation runs: operations are not queued.
    bool Start(const QString& title, int total = 0, std::function<void()> onCancel = {});
    // Ends the running operation, cancelled or not. result: what the work did, in a
    // sentence ("3 files moved, 1 skipped"); Summary() adds how far a cancelled one got.
    void Finish(const QString& result = {});

    // Runs work on a worker thread for the running operation; done then runs on the owner's
    // thread (it usually applies the results and calls Finish). False, and nothing runs,
    // when no operation runs or work of it is still running. The owner's thread keeps
    // handling events meanwhile.
    bool RunInBackground(std::function<void()> work, std::function<void()> done);
    bool IsWorking() const { return fWorker != nullptr; }
    // Waits for background work to return and runs its done at once (shutting down).
    void WaitForWork();

    bool IsRunning() const { return fRunning.load(); }
    QString Title() const;

    // Progress: items done of the total. Advance adds done items and forgets the part of
    // the item in hand; ItemFraction (0..1) is how far the item in hand is, for items that
    // take long (a large file copied to another disk).
    void SetTotal(int total);
    void SetProgress(int done);
    void SetProgress(int done, int total);
    void Advance(int count = 1);
    void SetItemFraction(double fraction);
    int Done() const { return fDone.load(); }
    int Total() const { return fTotal.load(); }
    // 0..100, from the items done and the part of the item in hand; -1 without a total.
    int Percent() const;
    // The count of the item being processed, from 1 (%_counter% of templates); 1 while
    // no operation runs.
    int Counter() const { return IsRunning() ? Done() + 1 : 1; }

    // Asks the work to stop: sets the stop flag, runs the operation's onCancel once and
    // tells the display. Does nothing while no operation runs.
    void Cancel();
    // Only sets the stop flag: safe in a signal handler (the command line's Ctrl+C).
    void RequestStop() { fStopped.store(true); }
    bool IsCancelled() const { return fStopped.load(); }
    // The flag work loops and reader threads watch: true while no operation runs and once
    // the running one is cancelled.
    const std::atomic<bool>& StopFlag() const { return fStopped; }

    // How far the last operation got, once finished: its result, and for a cancelled one
    // "Cancelled after 3 of 10." in front. Empty while one runs.
    QString Summary() const;
    bool WasCancelled() const { return fWasCancelled; }

    // The text a display shows while it runs: "Moving files: 3 of 10 (30%)", or the count
    // alone without a total; empty for an operation without a title.
    QString ProgressText() const;

signals:
    void Started();
    // At most every few milliseconds, and whenever the percentage or the total changes.
    void ProgressChanged(int done, int total);
    void CancelRequested();
    void Finished(const QString& summary);

private:
    void report(bool always);
    void workReturned();

    mutable QMutex fMutex; // title, summary, onCancel, report timing
    QString fTitle;
    QString fSummary;
    std::function<void()> fOnCancel;
    QThread* fWorker = nullptr;
    std::function<void()> fWorkDone;
    quint64 fWorkGeneration = 0;
    QElapsedTimer fLastReport;
    int fLastPercent = -2;
    int fLastTotal = -1;
    std::atomic<bool> fRunning{false};
    std::atomic<bool> fStopped{true};
    std::atomic<bool> fCancelled{false};
    std::atomic<int> fDone{0};
    std::atomic<int> fTotal{0};
    std::atomic<int> fItemPermille{0};
    bool fWasCancelled = false;
};

// "3 of 10 (30%)" / "3": count and percentage as the status area shows them.
QString ProgressCountText(int done, int total, int percent);
