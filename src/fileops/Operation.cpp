/*
 * Implements the single running operation. Start claims the running slot and resets every counter
 * and flag, and Finish writes the summary and frees the slot. The progress setters store atomics
 * and call report, which limits how often ProgressChanged is emitted. RunInBackground starts one
 * worker thread, and workReturned later deletes that thread and runs its done on the owner's
 * thread. Cancel raises the stop flag and runs onCancel.
 */
#include "fileops/Operation.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

namespace {
// Progress reports in between percentage steps: often enough for a count to move smoothly,
// rare enough not to flood the window with queued signals.
constexpr qint64 kReportIntervalMs = 50;
} // namespace

QString ProgressCountText(int done, int total, int percent) {
    // A negative percent is shown as 0.
    if (total <= 0) return QString::number(done);
    return QStringLiteral("%1 of %2 (%3%)").arg(done).arg(total).arg(std::max(percent, 0));
}

TOperation::TOperation(QObject* parent) : QObject(parent) {}

TOperation::~TOperation() {
    // Work still running would report to an object that is gone: it stops and is waited for.
    if (fWorker) {
        // The stop flag only asks work to stop, so work that never checks it still holds up
        // destruction until it returns.
        RequestStop();
        fWorker->wait();
        delete fWorker;
    }
}

bool TOperation::RunInBackground(std::function<void()> work, std::function<void()> done) {
    if (!fRunning.load() || fWorker) return false;
    fWorkDone = std::move(done);
    fWorker = QThread::create(std::move(work));
    // A finished signal still queued for work that WaitForWork already ended is not this one's.
    const quint64 generation = ++fWorkGeneration;
    connect(fWorker, &QThread::finished, this, [this, generation] {
        if (generation == fWorkGeneration) workReturned();
    });
    fWorker->start();
    return true;
}

void TOperation::WaitForWork() {
    if (!fWorker) return;
    fWorker->wait();
    workReturned();
}

void TOperation::workReturned() {
    // Called once per work: by the thread's finished signal or by WaitForWork, whichever
    // comes first.
    if (!fWorker) return;
    // The thread has already finished or been waited for, so this returns at once and makes
    // deleting it safe.
    fWorker->wait();
    delete fWorker;
    fWorker = nullptr;
    // done is taken out and fWorker cleared before it runs, so done may call Finish or start new
    // background work.
    std::function<void()> done = std::move(fWorkDone);
    fWorkDone = {};
    if (done) done();
}

bool TOperation::Start(const QString& title, int total, std::function<void()> onCancel) {
    bool expected = false;
    // The compare-exchange makes two concurrent Start calls impossible: the second finds true and
    // returns false.
    if (!fRunning.compare_exchange_strong(expected, true)) return false;
    {
        QMutexLocker lock(&fMutex);
        fTitle = title;
        fSummary.clear();
        fOnCancel = std::move(onCancel);
        // Percent and the total never hold these values, so the first report after Start always
        // counts as changed.
        fLastPercent = -2;
        fLastTotal = -1;
        fLastReport.invalidate();
    }
    fDone.store(0);
    fTotal.store(std::max(total, 0));
    fItemPermille.store(0);
    fCancelled.store(false);
    fWasCancelled = false;
    fStopped.store(false);
    emit Started();
    report(true);
    return true;
}

void TOperation::Finish(const QString& result) {
    if (!fRunning.load()) return;
    // RequestStop alone also counts as cancelled, since only the stop flag may be set. For
    // example, 3 of 10 done with result "2 files moved" gives "Cancelled after 3 of 10. 2 files
    // moved".
    fWasCancelled = fCancelled.load() || fStopped.load();
    QString summary = result;
    if (fWasCancelled) {
        const int total = fTotal.load();
        const QString where = total > 0
                                  ? QStringLiteral("Cancelled after %1 of %2.").arg(fDone.load()).arg(total)
                                  : QStringLiteral("Cancelled after %1.").arg(fDone.load());
        summary = summary.isEmpty() ? where : where + QLatin1Char(' ') + summary;
    }
    {
        QMutexLocker lock(&fMutex);
        fSummary = summary;
        fOnCancel = {};
    }
    // The stop flag stays set while no operation runs, which is what StopFlag promises.
    fStopped.store(true);
    fRunning.store(false);
    emit Finished(summary);
}

QString TOperation::Title() const {
    QMutexLocker lock(&fMutex);
    return fTitle;
}

QString TOperation::Summary() const {
    QMutexLocker lock(&fMutex);
    return fSummary;
}

void TOperation::SetTotal(int total) {
    fTotal.store(std::max(total, 0));
    report(false);
}

void TOperation::SetProgress(int done) {
    fDone.store(std::max(done, 0));
    fItemPermille.store(0);
    report(false);
}

void TOperation::SetProgress(int done, int total) {
    fTotal.store(std::max(total, 0));
    SetProgress(done);
}

void TOperation::Advance(int count) {
    fDone.fetch_add(count);
    fItemPermille.store(0);
    report(false);
}

void TOperation::SetItemFraction(double fraction) {
    fItemPermille.store(int(std::clamp(fraction, 0.0, 1.0) * 1000));
    report(false);
}

int TOperation::Percent() const {
    const int total = fTotal.load();
    if (total <= 0) return -1;
    const double done = fDone.load() + fItemPermille.load() / 1000.0;
    // 100 only when every item is done.
    const int percent = int(std::floor(done * 100.0 / total));
    return std::clamp(percent, 0, fDone.load() >= total ? 100 : 99);
}

void TOperation::Cancel() {
    // The exchange lets only the first Cancel of an operation run onCancel. The callback is copied
    // under the mutex and called outside it.
    if (!fRunning.load() || fCancelled.exchange(true)) return;
    fStopped.store(true);
    std::function<void()> onCancel;
    {
        QMutexLocker lock(&fMutex);
        onCancel = fOnCancel;
    }
    if (onCancel) onCancel();
    emit CancelRequested();
}

QString TOperation::ProgressText() const {
    const QString title = Title();
    if (title.isEmpty()) return {};
    return title + QStringLiteral(": ") + ProgressCountText(Done(), Total(), Percent());
}

void TOperation::report(bool always) {
    const int percent = Percent();
    const int total = fTotal.load();
    {
        QMutexLocker lock(&fMutex);
        // Emitting on the last item makes the final count appear even within the 50 ms interval.
        const bool due = always || percent != fLastPercent || total != fLastTotal || !fLastReport.isValid() ||
                         fLastReport.elapsed() >= kReportIntervalMs || (total > 0 && fDone.load() >= total);
        if (!due) return;
        fLastPercent = percent;
        fLastTotal = total;
        fLastReport.start();
    }
    emit ProgressChanged(fDone.load(), total);
}
