#pragma once
// Helpers of the FileRewrite tests: journal folder, folder listings, small mounts.

#include <QString>
#include <QStringList>
#include <sys/stat.h>

namespace rewritetest {

// Sets the journal folder of this process for the lifetime of the guard.
class JournalGuard {
public:
    explicit JournalGuard(const QString& folder);
    ~JournalGuard();
};

// Every entry of a folder but . and .., hidden ones included, sorted.
QStringList FolderEntries(const QString& dir);
// The journal files in a journal folder, and the bytes they hold.
QStringList JournalFiles(const QString& stateFolder);
qint64 JournalBytes(const QString& stateFolder);

struct stat StatOf(const QString& path);

// A tmpfs of the given size mounted on a fresh folder, unmounted at the end; mounted() is
// false where this process may not mount (not root, or in a container that forbids it).
class SmallMount {
public:
    SmallMount(const QString& where, qint64 bytes);
    ~SmallMount();
    bool mounted() const { return fMounted; }
    bool makeReadOnly();

private:
    QString fWhere;
    bool fMounted = false;
};

} // namespace rewritetest
