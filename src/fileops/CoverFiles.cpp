#include "fileops/CoverFiles.h"

#include "model/FileRewrite.h"
#include "model/ImageMime.h"
#include "model/NativeName.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"
#include "templates/PathNames.h"
#include "templates/Template.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TStatus = TCoverResult::TStatus;

TCoverResult result(const QString& path, TStatus status, const QString& picture = {},
                    const QString& message = {}) {
    TCoverResult r;
    r.Path = path;
    r.Status = status;
    r.PictureFile = picture;
    r.Message = message;
    return r;
}

bool hasExtension(const QString& name) {
    const QString last = FileNameOf(name);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < last.size() - 1;
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(NativeName(path).constData(), &st) == 0;
}

// A whole new file, flushed; never over an existing one.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* error) {
    const int fd = ::open(NativeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    const bool ok = done == bytes.size() && ::fdatasync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(NativeName(path).constData());
        *error = SystemErrorText(e);
    }
    return ok;
}

} // namespace

QString CoverFileFor(const TMetaData& record, const QString& templateText, const QString& extension) {
    QStringList parts;
    for (const QString& part : TTemplate(templateText).ExpandFolders(record)) {
        if (part.trimmed().isEmpty()) continue;
        // A wildcard only matches names inside the folder; anything else is made a safe name.
        if (part.contains(QLatin1Char('*'))) {
            QString pattern = part;
            pattern.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
            parts << (pattern == QLatin1String("..") ? QStringLiteral("_") : pattern);
        } else {
            parts << CleanFileName(part, true);
        }
    }
    QString name = parts.isEmpty() ? QStringLiteral("cover") : parts.join(QLatin1Char('/'));
    if (!hasExtension(name)) name += extension;
    return JoinPath(ParentFolder(AbsolutePath(record.Name)), name);
}

QString FindCoverFile(const QString& name) {
    if (!name.contains(QLatin1Char('*'))) return exists(name) ? name : QString();
    const QString folder = ParentFolder(name);
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
                                         QRegularExpression::wildcardToRegularExpression(FileNameOf(name))),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const QString& file : ListFolder(folder).Files)
        if (!file.startsWith(QLatin1Char('.')) && pattern.match(file).hasMatch())
            return JoinPath(folder, file);
    return {};
}

TCoverResult InsertCoverFromFile(const QString& path, const QString& templateText, bool replace,
                                 bool dryRun) {
    TMetaData record = ReadMetaData(path, true);
    record.Name = AbsolutePath(path);
    const QString picture = FindCoverFile(CoverFileFor(record, templateText, QStringLiteral(".jpg")));
    if (picture.isEmpty()) return result(path, TStatus::Skipped, {}, QStringLiteral("no picture file"));
    if (!record.Pictures.isEmpty() && !replace)
        return result(path, TStatus::Skipped, picture, QStringLiteral("already has a cover"));
    TEmbeddedArt art;
    art.MIME = MimeOfFile(picture);
    if (art.MIME.isEmpty())
        return result(path, TStatus::Failed, picture,
                      QStringLiteral("%1 is not a picture file").arg(DisplayName(picture)));
    QFile f;
    if (!OpenNative(f, picture, QIODevice::ReadOnly))
        return result(path, TStatus::Failed, picture,
                      QStringLiteral("Cannot read %1: %2").arg(DisplayName(picture), SystemErrorText(errno)));
    art.PData = f.readAll();
    art.PType = 3;
    if (dryRun) return result(path, TStatus::Done, picture);
    if (record.Pictures.isEmpty())
        record.Pictures << art;
    else
        record.Pictures.first() = art;
    QString error;
    if (!SaveMetaData(record.Name, kSaveNormal, record, true, false, &error))
        return result(path, TStatus::Failed, picture, error);
    return result(path, TStatus::Done, picture);
}

TCoverResult ExtractCoverToFile(const QString& path, const QString& templateText, bool overwrite,
                                bool dryRun) {
    TMetaData record = ReadMetaData(path, true);
    record.Name = AbsolutePath(path);
    if (record.Pictures.isEmpty())
        return result(path, TStatus::Skipped, {}, QStringLiteral("no picture in the file"));
    const TEmbeddedArt& art = record.Pictures.first();
    QString extension = ExtOfMime(art.MIME);
    if (extension.isEmpty()) extension = QStringLiteral(".jpg");
    if (!extension.startsWith(QLatin1Char('.'))) extension.prepend(QLatin1Char('.'));
    QString name = CoverFileFor(record, templateText, extension);
    name.replace(QLatin1Char('*'), QLatin1Char('_'));
    const bool there = exists(name);
    if (there && !overwrite)
        return result(path, TStatus::Skipped, name, QStringLiteral("the picture file exists"));
    if (dryRun) return result(path, TStatus::Done, name);
    if (!MakeFolders(ParentFolder(name)))
        return result(path, TStatus::Failed, name,
                      QStringLiteral("Cannot make the folder %1: %2")
                          .arg(DisplayName(ParentFolder(name)), SystemErrorText(errno)));
    QString error;
    if (!there) {
        if (!writeNewFile(name, art.PData, &error))
            return result(path, TStatus::Failed, name,
                          QStringLiteral("Cannot write %1: %2").arg(DisplayName(name), error));
        return result(path, TStatus::Done, name);
    }
    // In place of the old picture file: old or new, never a mix.
    TFileRewrite rewrite(name);
    if (!rewrite.open() || !rewrite.write(art.PData) || !rewrite.commit()) {
        rewrite.abort();
        return result(path, TStatus::Failed, name, rewrite.errorString());
    }
    return result(path, TStatus::Done, name);
}
