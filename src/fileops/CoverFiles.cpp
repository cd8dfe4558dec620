/*
 * Moves cover pictures between a music file's tags and picture files in its folder. CoverFileFor
 * expands the template into a cleaned path under the music file's folder. Insert resolves that
 * path to an existing file through FindCoverFile, reads the picture and saves it as the record's
 * first picture; extract writes the first picture to that path. Before extract writes anything, it
 * checks that the target folder stays under the music file's folder, both before and after
 * MakeFolders, and refuses to replace links, special files, the music file itself, multiply linked
 * files or files holding music. Every outcome, dry runs included, comes back as a TCoverResult
 * built by result.
 */
#include "fileops/CoverFiles.h"

#include "model/FileRewrite.h"
#include "model/ImageMime.h"
#include "model/InputFile.h"
#include "model/NativeName.h"
#include "probe/FileProbe.h"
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

// Builds a TCoverResult in one call so each early return stays a single statement; picture and
// message default to empty.
TCoverResult result(const QString& path, TStatus status, const QString& picture = {},
                    const QString& message = {}) {
    TCoverResult r;
    r.Path = path;
    r.Status = status;
    r.PictureFile = picture;
    r.Message = message;
    return r;
}

// True only when the last path component has a dot that is neither its first nor its last
// character: "cover.jpg" has one, while ".hidden" and "cover." do not, so those get the extension
// appended.
bool hasExtension(const QString& name) {
    const QString last = FileNameOf(name);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < last.size() - 1;
}

// Uses lstat rather than stat, so a dangling symbolic link still counts as existing and is
// returned by FindCoverFile instead of being passed over.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(NativeName(path).constData(), &st) == 0;
}

// A whole new file, flushed; never over an existing one.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* error) {
    // O_EXCL with O_CREAT makes the open fail when anything, even a dangling link, already has the
    // name, so a file that appeared after the earlier lstat is not overwritten; the 0666 mode is
    // narrowed by the process umask.
    const int fd = ::open(NativeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    // Writes until all bytes are out; EINTR retries, while a zero or failing write leaves the loop
    // early so the length check below reports it.
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    const bool ok = done == bytes.size() && ::fdatasync(fd) == 0;
    // errno is saved before close, which could change it, so the message names the write or
    // fdatasync failure.
    const int e = errno;
    ::close(fd);
    // A short or unsynced file is removed so no partial picture stays behind under the name.
    if (!ok) {
        ::unlink(NativeName(path).constData());
        *error = SystemErrorText(e);
    }
    return ok;
}

// Whether folder, with every link in it followed, is home or lies below it.
bool staysInside(const QString& folder, const QString& home) {
    // Both paths are resolved, so links on either side are compared by where they lead; for
    // example, a folder art that links to /elsewhere resolves outside home and the check fails.
    const QString resolved = ResolvedPath(folder);
    const QString base = ResolvedPath(home);
    return resolved == base || IsInside(resolved, base);
}

// Why the existing entry at name (lstat in st) must not be replaced by a picture; empty when it may.
QString replaceProblem(const QString& name, const struct stat& st, const QString& musicFile) {
    // Checked in this order so that a link or special file is refused before anything is opened
    // through it.
    if (S_ISLNK(st.st_mode)) return QStringLiteral("is a symbolic link; it was not followed");
    if (!S_ISREG(st.st_mode)) return QStringLiteral("is not a regular file");
    // The music file is stat-ed with links followed and compared with the target's lstat: equal
    // device and inode means the target is the music file under another name.
    struct stat source {};
    if (::stat(NativeName(musicFile).constData(), &source) == 0 && source.st_dev == st.st_dev &&
        source.st_ino == st.st_ino)
        return QStringLiteral("is the music file itself; it was not replaced");
    // A count above one means the same content is reachable under other names as well.
    if (st.st_nlink > 1) return QStringLiteral("has other hard links; it was not replaced");
    if (HoldsMusic(name)) return QStringLiteral("holds music; it was not replaced");
    return {};
}

} // namespace

// Blank parts are dropped, and with none left the name falls back to "cover". The relative name
// gets the extension when it has none and is placed under the music file's absolute folder; for
// example, parts {"Art", "front"} with ".jpg" give <folder>/Art/front.jpg.
QString CoverFileFor(const TMetaData& record, const QString& templateText, const QString& extension) {
    QStringList parts;
    for (const QString& part : TTemplate(templateText).ExpandFolders(record)) {
        if (part.trimmed().isEmpty()) continue;
        // A wildcard only matches names inside the folder; anything else is made a safe name.
        if (part.contains(QLatin1Char('*'))) {
            QString pattern = part;
            // Slashes and backslashes become '-' so a wildcard part cannot add folder levels, and
            // a bare ".." becomes "_" so it cannot climb out.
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
    // Without '*' the name is used as given, provided something exists there.
    if (!name.contains(QLatin1Char('*'))) return exists(name) ? name : QString();
    const QString folder = ParentFolder(name);
    // The wildcard covers the last component only, anchored and case-insensitive, so "cover*"
    // matches "Cover.JPG" but not "mycover.jpg".
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(
                                         QRegularExpression::wildcardToRegularExpression(FileNameOf(name))),
                                     QRegularExpression::CaseInsensitiveOption);
    // The first match in the order ListFolder returns wins.
    for (const QString& file : ListFolder(folder).Files)
        if (!file.startsWith(QLatin1Char('.')) && pattern.match(file).hasMatch())
            return JoinPath(folder, file);
    return {};
}

TCoverResult InsertCoverFromFile(const QString& path, const QString& templateText, bool replace,
                                 bool dryRun) {
    TMetaData record = ReadMetaData(path, true);
    // Name is made absolute so CoverFileFor and SaveMetaData work from the file's real folder.
    record.Name = AbsolutePath(path);
    // On insert, ".jpg" is assumed for names without an extension.
    const QString picture = FindCoverFile(CoverFileFor(record, templateText, QStringLiteral(".jpg")));
    if (picture.isEmpty()) return result(path, TStatus::Skipped, {}, QStringLiteral("no picture file"));
    // The existing-cover check comes after finding the picture, so the skip result can still name
    // the picture file.
    if (!record.Pictures.isEmpty() && !replace)
        return result(path, TStatus::Skipped, picture, QStringLiteral("already has a cover"));
    TEmbeddedArt art;
    art.MIME = MimeOfFile(picture);
    // The type is taken from the picture file; an empty type means it is not recognised as a
    // picture, and nothing is saved.
    if (art.MIME.isEmpty())
        return result(path, TStatus::Failed, picture,
                      QStringLiteral("%1 is not a picture file").arg(DisplayName(picture)));
    TInputFile input = ReadInputFile(picture, InputLimit::kPicture);
    if (!input.Ok())
        return result(path, TStatus::Failed, picture,
                      QStringLiteral("Cannot read %1: %2").arg(DisplayName(picture), input.Problem));
    art.PData = std::move(input.Bytes);
    // Type 3 marks the picture as the front cover.
    art.PType = 3;
    // A dry run stops only after every read that could fail, so Done means the save is the only
    // step left.
    if (dryRun) return result(path, TStatus::Done, picture);
    // Only the first picture is set or replaced; any further pictures and all other fields are
    // saved back unchanged.
    if (record.Pictures.isEmpty())
        record.Pictures << art;
    else
        record.Pictures.first() = art;
    QString error;
    if (!SaveMetaData(record.Name, kSaveNormal, record, true, false, &error))
        return result(path, TStatus::Failed, picture, error);
    return result(path, TStatus::Done, picture);
}

TCoverResult ExtractCoverToFile(const QString& path, const QString& templateText, bool overwrite, bool dryRun,
                                const TFileWriteNote& note) {
    TMetaData record = ReadMetaData(path, true);
    record.Name = AbsolutePath(path);
    if (record.Pictures.isEmpty())
        return result(path, TStatus::Skipped, {}, QStringLiteral("no picture in the file"));
    const TEmbeddedArt& art = record.Pictures.first();
    // The picture's MIME type picks the extension, with ".jpg" when it maps to none and a dot
    // added to a bare one, so "png" becomes ".png".
    QString extension = ExtOfMime(art.MIME);
    if (extension.isEmpty()) extension = QStringLiteral(".jpg");
    if (!extension.startsWith(QLatin1Char('.'))) extension.prepend(QLatin1Char('.'));
    QString name = CoverFileFor(record, templateText, extension);
    // Extract writes to exactly one name, so '*' is not a wildcard here and becomes '_'.
    name.replace(QLatin1Char('*'), QLatin1Char('_'));
    const QString home = ParentFolder(record.Name);
    // Refusals are Failed results whose message starts with the target's display name.
    const auto refuse = [&](const QString& why) {
        return result(path, TStatus::Failed, name, QStringLiteral("%1 %2").arg(DisplayName(name), why));
    };
    // Checked before MakeFolders, so nothing is created for a target outside the music file's
    // folder.
    if (!staysInside(ParentFolder(name), home))
        return refuse(QStringLiteral("lies outside the file's folder"));
    struct stat st {};
    // lstat, so an existing link at the name is seen as a link and refused by replaceProblem
    // rather than followed.
    const bool there = ::lstat(NativeName(name).constData(), &st) == 0;
    if (there && !overwrite)
        return result(path, TStatus::Skipped, name, QStringLiteral("the picture file exists"));
    if (there) {
        if (const QString why = replaceProblem(name, st, record.Name); !why.isEmpty()) return refuse(why);
    }
    // A dry run creates no folders.
    if (dryRun) return result(path, TStatus::Done, name);
    if (!MakeFolders(ParentFolder(name)))
        return result(path, TStatus::Failed, name,
                      QStringLiteral("Cannot make the folder %1: %2")
                          .arg(DisplayName(ParentFolder(name)), SystemErrorText(errno)));
    // A folder the template named may have been a link that MakeFolders went through.
    if (!staysInside(ParentFolder(name), home))
        return refuse(QStringLiteral("lies outside the file's folder"));
    QString error;
    // For a new file, the note hears of it with no previous content; writeNewFile then fails
    // rather than replace anything that appeared in the meantime.
    if (!there) {
        if (note && !note(name, nullptr, art.PData, &error))
            return result(path, TStatus::Failed, name, error);
        if (!writeNewFile(name, art.PData, &error))
            return result(path, TStatus::Failed, name,
                          QStringLiteral("Cannot write %1: %2").arg(DisplayName(name), error));
        return result(path, TStatus::Done, name);
    }
    if (note) {
        // The old content is read first so undo can restore it; if it cannot be read, the file is
        // not replaced.
        const TInputFile old = ReadInputFile(name, InputLimit::kPicture);
        if (!old.Ok()) return refuse(QStringLiteral("cannot be kept for undo: %1").arg(old.Problem));
        if (!note(name, &old.Bytes, art.PData, &error)) return result(path, TStatus::Failed, name, error);
    }
    // In place of the old picture file: old or new, never a mix.
    TFileRewrite rewrite(name);
    // abort runs on any failure of open, write or commit, and the rewrite's error text becomes the
    // message.
    if (!rewrite.open() || !rewrite.write(art.PData) || !rewrite.commit()) {
        rewrite.abort();
        return result(path, TStatus::Failed, name, rewrite.errorString());
    }
    return result(path, TStatus::Done, name);
}
