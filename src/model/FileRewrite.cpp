#include "model/FileRewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {
TFileRewrite::FaultHook& faultHook() {
    static TFileRewrite::FaultHook hook;
    return hook;
}

QString sysError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool fsyncFile(QFile& f) {
    return f.flush() && ::fsync(f.handle()) == 0;
}

void copyExtendedAttributes(int from, int to) {
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0) return;
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    for (ssize_t i = 0; i < got;) {
        const char* name = names.data() + i;
        const size_t len = std::strlen(name);
        const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
        if (valueSize >= 0) {
            std::vector<char> value(static_cast<size_t>(valueSize) + 1);
            const ssize_t v = ::fgetxattr(from, name, value.data(), size_t(valueSize));
            if (v >= 0) ::fsetxattr(to, name, value.data(), size_t(v), 0); // best effort
        }
        i += ssize_t(len) + 1;
    }
}
} // namespace

void TFileRewrite::setFaultHook(FaultHook hook) {
    faultHook() = std::move(hook);
}

TFileRewrite::TFileRewrite(const QString& path) : fPath(path) {}

TFileRewrite::~TFileRewrite() {
    if (!fDone) abort();
}

bool TFileRewrite::fail(const QString& text) {
    fError = text;
    abort();
    return false;
}

bool TFileRewrite::injected(Step step) {
    const auto& hook = faultHook();
    return hook && hook(step);
}

bool TFileRewrite::open() {
    // A symbolic link stays a link: the file it points to is the one rewritten, and the
    // temporary file goes beside that one so the final rename stays on its file system.
    const QFileInfo linkInfo(fPath);
    if (linkInfo.isSymLink()) {
        const QString target = linkInfo.canonicalFilePath();
        if (!target.isEmpty()) fPath = target;
    }
    fOriginal.setFileName(fPath);
    if (!fOriginal.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open %1: %2").arg(fPath, fOriginal.errorString()));
    fOriginalSize = fOriginal.size();
    // A file nobody may write is read-only: refuse, as opening it for writing would.
    struct stat st {};
    if (::fstat(fOriginal.handle(), &st) != 0)
        return fail(QStringLiteral("Cannot stat %1: %2").arg(fPath, sysError()));
    if ((st.st_mode & 0222) == 0 || ::access(QFile::encodeName(fPath).constData(), W_OK) != 0)
        return fail(QStringLiteral("%1 is read-only").arg(fPath));
    const QFileInfo info(fPath);
    // QTemporaryFile creates the file exclusively (O_EXCL) with a random name. The name
    // does not repeat the music file's, which may already be at the length limit.
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.vellum-XXXXXX.tmp"));
    temp.setAutoRemove(false);
    if (injected(Step::Create) || !temp.open())
        return fail(QStringLiteral("Cannot create a temporary file beside %1").arg(fPath));
    fTempPath = temp.fileName();
    temp.close();
    fTemp.setFileName(fTempPath);
    if (!fTemp.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("Cannot open the temporary file %1").arg(fTempPath));
    fOpen = true;
    return true;
}

bool TFileRewrite::write(const QByteArray& bytes) {
    if (!fOpen) return false;
    if (bytes.isEmpty()) return true;
    if (injected(Step::Write)) return fail(QStringLiteral("Short write to %1").arg(fTempPath));
    if (fTemp.write(bytes) != bytes.size())
        return fail(QStringLiteral("Cannot write %1: %2").arg(fTempPath, fTemp.errorString()));
    fWritten += bytes.size();
    return true;
}

bool TFileRewrite::copyFromOriginal(qint64 offset, qint64 length) {
    if (!fOpen) return false;
    if (offset < 0 || length < 0 || offset > fOriginalSize || length > fOriginalSize - offset)
        return fail(QStringLiteral("Range outside %1").arg(fPath));
    if (!fOriginal.seek(offset)) return fail(QStringLiteral("Cannot seek in %1").arg(fPath));
    constexpr qint64 kBlock = 1 << 20;
    while (length > 0) {
        const QByteArray block = fOriginal.read(std::min(kBlock, length));
        if (block.isEmpty()) return fail(QStringLiteral("Cannot read %1").arg(fPath));
        if (!write(block)) return false;
        length -= block.size();
    }
    return true;
}

bool TFileRewrite::commit() {
    if (!fOpen) return false;
    if (injected(Step::Flush) || !fsyncFile(fTemp))
        return fail(QStringLiteral("Cannot flush %1 to disk").arg(fTempPath));
    struct stat st {};
    if (::fstat(fOriginal.handle(), &st) != 0)
        return fail(QStringLiteral("Cannot stat %1: %2").arg(fPath, sysError()));
    const bool ok = st.st_nlink > 1 ? copyBackOverOriginal() : replaceByRename();
    if (!ok) return false;
    fDone = true;
    fOpen = false;
    return true;
}

bool TFileRewrite::replaceByRename() {
    struct stat st {};
    ::fstat(fOriginal.handle(), &st);
    const int tempFd = fTemp.handle();
    ::fchmod(tempFd, st.st_mode & 07777);
    if (::fchown(tempFd, st.st_uid, st.st_gid) != 0) {
        // Not allowed for other owners without privileges: keep ours.
    }
    copyExtendedAttributes(fOriginal.handle(), tempFd);
    fTemp.close();
    if (injected(Step::Replace) ||
        ::rename(QFile::encodeName(fTempPath).constData(), QFile::encodeName(fPath).constData()) != 0)
        return fail(QStringLiteral("Cannot replace %1: %2").arg(fPath, sysError()));
    fTempPath.clear();
    fOriginal.close();
    // Make the rename itself durable.
    const QByteArray dir = QFile::encodeName(QFileInfo(fPath).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool TFileRewrite::copyBackOverOriginal() {
    QFile target(fPath);
    if (!target.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("Cannot open %1 for writing: %2").arg(fPath, target.errorString()));
    const qint64 newSize = fWritten;
    // Reserve the room first: a full disk must fail before the first byte changes.
    if (newSize > fOriginalSize) {
        const int rc = injected(Step::Reserve) ? ENOSPC : ::posix_fallocate(target.handle(), 0, newSize);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
            // A failed reservation may still have grown the file in part.
            if (target.size() != fOriginalSize) target.resize(fOriginalSize);
            return fail(QStringLiteral("Not enough room to rewrite %1: %2")
                            .arg(fPath, QString::fromLocal8Bit(std::strerror(rc))));
        }
    } else if (injected(Step::Reserve)) {
        return fail(QStringLiteral("Not enough room to rewrite %1").arg(fPath));
    }
    if (injected(Step::Replace)) {
        // Undo a reservation that grew the file.
        target.resize(fOriginalSize);
        return fail(QStringLiteral("Cannot replace %1").arg(fPath));
    }
    if (!fTemp.seek(0)) return fail(QStringLiteral("Cannot read back %1").arg(fTempPath));
    constexpr qint64 kBlock = 1 << 20;
    qint64 done = 0;
    while (done < newSize) {
        const QByteArray block = fTemp.read(std::min(kBlock, newSize - done));
        if (block.isEmpty() || target.write(block) != block.size())
            return fail(QStringLiteral("Cannot write %1: %2").arg(fPath, target.errorString()));
        done += block.size();
    }
    if (!target.resize(newSize) || !fsyncFile(target))
        return fail(QStringLiteral("Cannot finish writing %1").arg(fPath));
    target.close();
    fTemp.close();
    QFile::remove(fTempPath);
    fTempPath.clear();
    fOriginal.close();
    return true;
}

void TFileRewrite::abort() {
    if (fTemp.isOpen()) fTemp.close();
    if (!fTempPath.isEmpty()) {
        QFile::remove(fTempPath);
        fTempPath.clear();
    }
    if (fOriginal.isOpen()) fOriginal.close();
    fOpen = false;
    fDone = true;
}

QString MakeTempName(const QString& path) {
    // The name is reserved by creating the file exclusively under a random name; it stays
    // (empty, owner-only) so that nobody can take the name before the caller writes it.
    const QStringList folders = {QDir::tempPath(), QFileInfo(path).absolutePath()};
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        QTemporaryFile temp(folder + QStringLiteral("/vellum-XXXXXX.tmp"));
        temp.setAutoRemove(false);
        if (temp.open()) {
            const QString name = temp.fileName();
            temp.close();
            return name;
        }
    }
    return {};
}

bool ClearReadOnly(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    const QFile::Permissions perms = QFile::permissions(path);
    if (perms & QFile::WriteOwner) return true;
    return QFile::setPermissions(path, perms | QFile::WriteOwner);
}
