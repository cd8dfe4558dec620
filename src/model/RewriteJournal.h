#pragma once
// The journal of pending writes (internal to model/): what a killed process leaves behind is
// named here before it can exist, so that the next start removes it, completes an
// interrupted copy-back or takes back an interrupted in-place write.
//
// One file per process in <folder>/pending-writes, "<pid>-<marker>.journal", locked with
// flock(2) while the process runs. Records are lines, each checked by a hash so that a line
// cut short by a crash is ignored:
//   T <marker> <temp> <owner>                              a temporary file may exist
//   C <marker> <original> <dev> <ino> <temp> <size> <mode> a copy-back is pending
//   I <marker> <original> <dev> <ino> <undo>               an in-place write is pending; undo
//                                                          holds the old bytes (base64)
//   F <marker>                                             the copy-back or write is complete
//   D <marker>                                             nothing of this write is left

#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/stat.h>

namespace rewritejournal {

// True once a journal folder is set.
bool enabled();

// Records a temporary name before it exists (no journal: nothing to do, *recorded false).
int recordTemp(const QByteArray& marker, const QString& temp, uint owner, bool* recorded);
// Closes the record of a temporary name that no longer exists.
void closeTempRecord(const QByteArray& marker, bool sync);

// A copy-back that did not finish; its kept new content completes it.
struct TIncomplete {
    int journal = -1; // the journal holding its record (-1: none)
    QByteArray marker;
    QString path;
    quint64 dev = 0;
    quint64 ino = 0;
    QString temp;
    qint64 size = 0;
    uint mode = 0;
    uint owner = 0;
};
// Records a pending copy-back in our journal (synced); sets c.journal.
int recordCopyBack(TIncomplete& c);
// Records that the copy-back is complete (synced).
int recordCopyBackDone(const TIncomplete& c);
// Keeps a copy-back that failed, for the next rewrite of its file or the next recovery.
void keepIncomplete(const TIncomplete& c);
// Settles the incomplete copy-backs of one file before it is written again. False (with
// *why) when one cannot be completed now.
bool settleIncompleteOf(dev_t dev, ino_t ino, QString* why);

// One run of changed pages of an in-place write: where it starts and its old bytes.
struct TChangedRun {
    qint64 offset = 0;
    QByteArray oldBytes;
};
// Records a pending in-place write with the old bytes of the runs it changes and a hash of
// each new page, synced. After that, a kill is taken back by the next recovery.
int recordInPlace(const QByteArray& marker, const QString& path, const struct stat& st,
                  const QList<TChangedRun>& runs, const QByteArray& newBytes, qint64 newOffset);
// Closes the record of an in-place write that is complete, or was taken back, on disk.
void closeInPlace(const QByteArray& marker);

} // namespace rewritejournal
