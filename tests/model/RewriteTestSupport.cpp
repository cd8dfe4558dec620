/*
 * Helpers for the file rewrite tests. A guard points TFileRewrite's journal at a given folder and
 * clears it again on destruction; other functions list folder entries and the journal files kept
 * under "pending-writes" in a state folder, and return stat results. SmallMount mounts a tmpfs of
 * limited size that can later be remounted read-only, and unmounts it when it is destroyed.
 */
#include "model/RewriteTestSupport.h"

#include "common/TestUtil.h"
#include "model/FileRewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>
#include <unistd.h>

namespace rewritetest {

JournalGuard::JournalGuard(const QString& folder) {
    TFileRewrite::SetJournalFolder(folder);
}

JournalGuard::~JournalGuard() {
    TFileRewrite::SetJournalFolder({});
}

QStringList FolderEntries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

QStringList JournalFiles(const QString& stateFolder) {
    return QDir(stateFolder + QStringLiteral("/pending-writes"))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

qint64 JournalBytes(const QString& stateFolder) {
    qint64 total = 0;
    for (const QString& name : JournalFiles(stateFolder))
        total += QFileInfo(stateFolder + QStringLiteral("/pending-writes/") + name).size();
    return total;
}

struct stat StatOf(const QString& path) {
    // The result of ::stat is not checked: a path that cannot be stat'ed gives the
    // value-initialised struct.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

SmallMount::SmallMount(const QString& where, qint64 bytes) : fWhere(where) {
    QDir().mkpath(where);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    // Mounting needs privilege, so failure is expected outside root or in restricted containers;
    // fMounted records the outcome for mounted() and the destructor.
    fMounted = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options.constData()) == 0;
}

bool SmallMount::makeReadOnly() {
    // Remounting is tried only on a mount this object made; otherwise the call returns false.
    return fMounted && ::mount("tmpfs", QFile::encodeName(fWhere).constData(), "tmpfs",
                               MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

SmallMount::~SmallMount() {
    // MNT_DETACH detaches the mount even if files on it are still open.
    if (fMounted) ::umount2(QFile::encodeName(fWhere).constData(), MNT_DETACH);
}

} // namespace rewritetest
