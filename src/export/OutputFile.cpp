/*
 * Writes a document file whole through TFileRewrite; a file that did not exist is first created
 * empty, so that a failed or abandoned write can remove it again. Open comes first. Write and
 * Commit act only while a rewrite is open. Any failure in them records Error() and calls Abort,
 * which drops the rewrite and unlinks the file only if this object created it.
 */
#include "export/OutputFile.h"

#include "model/NativeName.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

TOutputFile::~TOutputFile() {
    Abort();
}

bool TOutputFile::Open(const QString& path) {
    Abort();
    fPath = path;
    fError.clear();
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!folder.isEmpty() && !MakeFolders(folder)) {
        fError = QStringLiteral("Cannot create the folder %1: %2")
                     .arg(DisplayName(folder), SystemErrorText(errno));
        return false;
    }
    const QByteArray native = NativeName(path);
    // O_EXCL separates the two cases: EEXIST means the file already exists, so it is rewritten in
    // place and never unlinked, and only a file made here sets fCreated.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        fCreated = true;
    } else if (errno != EEXIST) {
        fError = QStringLiteral("Cannot create %1: %2").arg(DisplayName(path), SystemErrorText(errno));
        return false;
    }
    fRewrite = std::make_unique<TFileRewrite>(path);
    if (!fRewrite->open()) {
        fError = fRewrite->errorString();
        Abort();
        return false;
    }
    return true;
}

bool TOutputFile::Write(const QByteArray& bytes) {
    if (!fRewrite) return false;
    if (fRewrite->write(bytes)) return true;
    fError = fRewrite->errorString();
    Abort();
    return false;
}

bool TOutputFile::Commit() {
    if (!fRewrite) return false;
    const bool ok = fRewrite->commit();
    if (!ok) {
        fError = fRewrite->errorString();
        Abort();
        return false;
    }
    fRewrite.reset();
    // The committed file must now stay; without clearing this, the destructor's Abort would unlink
    // it.
    fCreated = false;
    return true;
}

void TOutputFile::Abort() {
    if (fRewrite) {
        fRewrite->abort();
        fRewrite.reset();
    }
    if (fCreated) {
        ::unlink(NativeName(fPath).constData());
        fCreated = false;
    }
}
