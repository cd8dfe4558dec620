#pragma once
// The POSIX pieces the rewrite, its journal and new-file copies share. Internal to model/:
// each function returns 0 or the errno of its failure unless it says otherwise.

#include "model/FileRewrite.h"
#include "model/NativeName.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rewriteio {

using TStep = TFileRewrite::TStep;

constexpr qint64 kBlock = 1 << 20;
// Not an errno: the original ended before the range to copy did.
constexpr int kEndedEarly = -1;
// Not an errno: the caller asked to stop.
constexpr int kStopped = -2;

void setFaultHook(TFileRewrite::FaultHook hook, int error);
// True when the test hook fails this step; errno then holds the error to report.
bool injected(TStep step);

// The text for an errno (or one of the codes above).
QString reason(int error);

inline QByteArray encoded(const QString& path) {
    return NativeName(path);
}

// A descriptor closed when it goes out of scope.
class TFd {
public:
    explicit TFd(int fd = -1) : fFd(fd) {}
    ~TFd() { reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return fFd; }
    int release() { return std::exchange(fFd, -1); }
    void reset(int fd = -1) {
        if (fFd >= 0) ::close(fFd);
        fFd = fd;
    }

private:
    int fFd;
};

int writeAll(int fd, const char* data, qint64 size);
int pwriteAll(int fd, const char* data, qint64 size, qint64 offset);
// kEndedEarly when the file ends before size bytes.
int preadAll(int fd, char* data, qint64 size, qint64 offset);

// Called after each block with the bytes copied so far; false stops the copy.
using TBlockDone = std::function<bool(qint64 copied)>;
// Copies length bytes of in from inOffset to out at outOffset (-1: at out's position), in
// blocks, each announced to the fault hook as step. The kernel copies where it can.
int copyBlocks(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length, TStep step,
               const TBlockDone& blockDone = {});
// The new content over the original, cut to its size and flushed to disk.
int copyBackOnce(int from, int to, qint64 size);

void fsyncFolder(const QString& folder);
// mkdir -p, owner-only for the folders it makes.
int makeFolders(const QString& path);
void copyExtendedAttributes(int from, int to);

// Opens the file for reading and writing and checks that it is still the given one (else *changed). A
// file without write permission for us is opened, when lendWrite allows, by giving its
// owner write permission for the moment of the open(2).
int openForWriting(const QByteArray& path, dev_t dev, ino_t ino, bool lendWrite, int* fdOut, bool* changed);
// Empty when the file may be written; else why not.
QString readOnlyRefusal(const QByteArray& p, const QString& path, const struct stat& st, bool allow);

// 16 random letters and digits: names a temporary file and its journal records.
QByteArray newMarker();
bool isMarker(const QByteArray& marker);
// The hidden name of a temporary file.
QString tempName(const QByteArray& marker);
bool haveProcFd();

} // namespace rewriteio
