#pragma once
// Opening a folder: walking it for music files (placeholders, on the caller's thread) and
// reading the placeholders in the background. Reading may run on several worker threads;
// each record lands in its own slot, so the list order is the walk order whatever finishes
// first.

#include "filelist/RecordList.h"
#include "model/NativeName.h"

#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>

// Walks a folder and appends one placeholder per file of a supported kind.
class TFolderWalker {
public:
    // Called after every 10th file found (and once at the end) with the count so far and
    // the folder being walked; the window shows it and processes pending events there.
    using TFoundHandler = std::function<void(int count, const QString& folder)>;

    TFolderWalker(TRecordList& list, const std::atomic<bool>& stopped) : fList(list), fStopped(stopped) {}
    void SetFoundHandler(TFoundHandler handler) { fFound = std::move(handler); }

    // Path with or without trailing separator. recurse: the files of each folder first,
    // then its subfolders depth-first. Without: only the folder's own files.
    void Walk(const QString& path, bool recurse);
    void SearchRecursive(const QString& folder);
    void ListFlood(const QString& fn);

    int FolderCount() const { return fFolders; }

private:
    void listFiles(const QString& folder);
    void listFiles(const QString& folder, const QStringList& names);

    TRecordList& fList;
    const std::atomic<bool>& fStopped;
    TFoundHandler fFound;
    QSet<QPair<quint64, quint64>> fVisited; // device and inode of walked folders, so symlink loops end
    int fFolders = 0;
};

// Reads every placeholder of a list, in place. Used by the scan thread and, blocking, by
// the command line.
class TScanReader {
public:
    // done: records handled so far (1..count), count: records in the list. Calls are
    // serialised and come from the reading threads.
    using TProgressHandler = std::function<void(int done, int count)>;

    // threads 0: chosen from the machine (reading is mostly waiting for the disk).
    static int DefaultThreads();

    // Replaces each placeholder with the record read from its file (no pictures). Stops
    // taking new records once stopped is set; records not reached stay placeholders.
    // Returns the number of records read.
    static int Run(TRecordList& list, const std::atomic<bool>& stopped, int threads = 0,
                   const TProgressHandler& progress = {});
};

// The background reader of one scan; it owns no records and only fills the list's slots.
class TScanThread : public QThread {
    Q_OBJECT
public:
    TScanThread(TRecordList& list, const std::atomic<bool>& stopped, int threads, QObject* parent = nullptr)
        : QThread(parent), fList(list), fStopped(stopped), fThreads(threads) {}
    int ReadCount() const { return fRead.load(); }

signals:
    // Throttled to about one report per percent (always the last one).
    void Progress(int done, int count, int percent);

protected:
    void run() override;

private:
    TRecordList& fList;
    const std::atomic<bool>& fStopped;
    int fThreads;
    std::atomic<int> fRead{0};
};

struct TScanOptions {
    bool Recurse = true;
    int Threads = 0; // 0: TScanReader::DefaultThreads()
};

// One folder scan: clears the list, walks, then reads in the background and reports
// through signals. At most one runs at a time.
class TFolderScan : public QObject {
    Q_OBJECT
public:
    explicit TFolderScan(TRecordList& list, QObject* parent = nullptr);
    ~TFolderScan() override;

    // Empties the list, walks the folder on this thread, then starts the reader. Refused
    // (false) while a scan runs. An empty result starts no thread; Finished still comes.
    bool Start(const QString& folder, const TScanOptions& options = {});
    // The same scan, reading on worker threads while the caller waits.
    void RunBlocking(const QString& folder, const TScanOptions& options = {},
                     const TScanReader::TProgressHandler& progress = {});
    // Ends the walk early (found files are still read) or stops the reader at the next
    // record.
    void Cancel() { fStopped.store(true); }
    bool IsRunning() const { return fThread != nullptr; }
    bool IsStopped() const { return fStopped.load(); }
    // Folder of the last scan, with a trailing separator.
    QString Folder() const { return fFolder; }
    int FolderCount() const { return fFolderCount; }
    // Waits for a running reader (tests and shutdown).
    void Wait();

signals:
    void FilesFound(int count, const QString& folder);
    void Progress(int done, int count, int percent);
    // The list is complete (read, or partly placeholders after Cancel); group and sort it.
    void Finished();

private:
    void walk(const QString& folder, const TScanOptions& options);
    void threadDone();

    TRecordList& fList;
    std::atomic<bool> fStopped{true};
    TScanThread* fThread = nullptr;
    QString fFolder;
    int fFolderCount = 0;
};

// The folder with exactly one trailing separator.
QString WithTrailingSeparator(const QString& folder);
