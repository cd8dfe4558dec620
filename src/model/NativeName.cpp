/*
 * Keeps file names byte-exact inside QString and does the program's path work on them. Valid UTF-8
 * is decoded normally, and each byte of an invalid sequence is stored as U+DC80+byte. NativeName
 * turns these back into the same bytes, so a name round-trips unchanged. The functions that touch
 * the file system convert with NativeName before each system call and with NameFromNative after
 * it, never through Qt's lossy conversion. The path helpers at the end work on text alone.
 */
#include "model/NativeName.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only bytes 0x80..0xFF are ever stored this way; ASCII always decodes as itself.
constexpr char16_t kRawBase = 0xDC00; // + byte 0x80..0xFF

bool isRaw(char16_t c) {
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Length of the valid UTF-8 sequence at p (1..4), or 0 when the byte there starts none.
int sequenceLength(const uchar* p, const uchar* end, char32_t* code) {
    const uchar b = p[0];
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    int n = 0;
    char32_t c = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        // 0xF4 is the highest lead byte accepted. Together with the 0x10FFFF check below, F4 90 80
        // 80 (which would be 0x110000) is rejected.
        n = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid, so its bytes are kept raw one by one.
    if (end - p < n) return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, encoded surrogates and code points past Unicode are not text.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return n;
}

} // namespace

QString NameFromNative(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const auto* end = p + bytes.size();
    QString out;
    out.reserve(bytes.size());
    while (p < end) {
        char32_t code = 0;
        const int n = sequenceLength(p, end, &code);
        if (n == 0) {
            // Only this one byte is kept raw and the scan resumes at the next byte, so valid text
            // after a stray lead byte still decodes. For example, "\xC3A" gives U+DCC3 then 'A'.
            out.append(QChar(char16_t(kRawBase + *p)));
            ++p;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        p += n;
    }
    return out;
}

bool HasRawBytes(const QString& path) {
    return std::any_of(path.begin(), path.end(), [](QChar c) { return isRaw(c.unicode()); });
}

QByteArray NativeName(const QString& path) {
    if (!HasRawBytes(path)) return path.toUtf8();
    QByteArray out;
    out.reserve(path.size() * 2);
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        if (!isRaw(c)) continue;
        // A raw byte is only ever a lone low surrogate; one after a high surrogate would be
        // half of a character, which valid names never hold.
        if (i > 0 && QChar::isHighSurrogate(path.at(i - 1).unicode())) continue;
        // Encodes the text run before the raw byte as UTF-8, then appends the byte itself.
        out += QStringView(path).mid(start, i - start).toUtf8();
        out += char(c - kRawBase);
        start = i + 1;
    }
    out += QStringView(path).mid(start).toUtf8();
    return out;
}

QString DisplayName(const QString& path) {
    if (!HasRawBytes(path)) return path;
    QString out;
    for (const QChar c : path) {
        if (isRaw(c.unicode()))
            out += QString::asprintf("\\x%02X", uint(c.unicode() - kRawBase));
        else
            out += c;
    }
    return out;
}

QString WithoutRawBytes(const QString& text) {
    if (!HasRawBytes(text)) return text;
    QString out = text;
    for (QChar& c : out)
        if (isRaw(c.unicode())) c = QChar::ReplacementCharacter;
    return out;
}

QString SystemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString AbsolutePath(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) return QDir::cleanPath(path);
    char here[PATH_MAX];
    // Uses the byte-exact working folder from getcwd, and QDir::currentPath only when getcwd
    // fails, for instance when the folder is longer than PATH_MAX.
    const QString folder =
        ::getcwd(here, sizeof here) ? NameFromNative(QByteArray(here)) : QDir::currentPath();
    return QDir::cleanPath(folder + QLatin1Char('/') + path);
}

bool MakeFolders(const QString& path) {
    const QByteArray name = NativeName(path);
    struct stat st {};
    // An existing entry counts only if it is a folder, so a file of that name gives false.
    if (::stat(name.constData(), &st) == 0) return S_ISDIR(st.st_mode);
    // Creates each ancestor in turn, starting the search at index 1 so the leading '/' is skipped.
    // EEXIST is not an error here; the final stat decides the result.
    for (qsizetype slash = name.indexOf('/', 1); slash > 0; slash = name.indexOf('/', slash + 1)) {
        const QByteArray part = name.left(slash);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST) return false;
    }
    return (::mkdir(name.constData(), 0777) == 0 || errno == EEXIST) && ::stat(name.constData(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

QString ResolvedLink(const QString& path) {
    const QByteArray name = NativeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    // realpath follows the whole chain of links; a broken link fails here and the path comes back
    // unchanged.
    if (!::realpath(name.constData(), resolved)) return path;
    return NameFromNative(QByteArray(resolved));
}

QString ResolvedPath(const QString& path) {
    QString existing = AbsolutePath(path);
    QString rest;
    // While realpath fails, the last component moves onto rest and the parent is tried, until some
    // prefix resolves. For example, with /a/new/x where only /a exists, rest becomes "x" and then
    // "new/x", and the result is realpath(/a)/new/x.
    for (int links = 0;;) {
        const QByteArray name = NativeName(existing);
        if (char* real = ::realpath(name.constData(), nullptr)) {
            const QString resolved = NameFromNative(QByteArray(real));
            ::free(real);
            return rest.isEmpty() ? resolved : JoinPath(resolved, rest);
        }
        const QString parent = ParentFolder(existing);
        // Reaching the root without resolving anything gives the plain absolute path.
        if (parent == existing) return AbsolutePath(path);
        // A link whose target is missing: where a write through it would create that target.
        struct stat st {};
        char target[PATH_MAX];
        // A dangling link is followed only at the final component (rest still empty), and at most
        // 40 times, which ends link loops. A relative target resolves against the link's folder.
        if (rest.isEmpty() && links < 40 && ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            const ssize_t n = ::readlink(name.constData(), target, sizeof target);
            if (n > 0) {
                const QString to = NameFromNative(QByteArray(target, int(n)));
                existing = AbsolutePath(to.startsWith(QLatin1Char('/')) ? to : JoinPath(parent, to));
                ++links;
                continue;
            }
        }
        rest = rest.isEmpty() ? FileNameOf(existing) : JoinPath(FileNameOf(existing), rest);
        existing = parent;
    }
}

bool OpenNative(QFile& file, const QString& path, QIODevice::OpenMode mode) {
    file.close();
    // Any mode that includes WriteOnly opens read-write without O_CREAT, so the file must already
    // exist.
    const bool write = mode & QIODevice::WriteOnly;
    const int fd = ::open(NativeName(path).constData(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    // AutoCloseHandle hands the descriptor to the QFile. On failure the descriptor is closed here
    // and errno is set to EIO, so callers still get a code.
    if (!file.open(fd, write ? QIODevice::ReadWrite : QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errno = EIO;
        return false;
    }
    return true;
}

TFolderEntries ListFolder(const QString& folder) {
    TFolderEntries entries;
    const int dirFd = ::open(NativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return entries;
    struct stat self {};
    // fstat records the folder's device and inode. After fdopendir succeeds, the descriptor
    // belongs to the DIR and only closedir closes it.
    DIR* dir = ::fstat(dirFd, &self) == 0 ? ::fdopendir(dirFd) : nullptr;
    if (!dir) {
        ::close(dirFd);
        return entries;
    }
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        bool isFolder = e->d_type == DT_DIR;
        // When the entry type is unknown or a link, fstatat follows it. A link to a folder is then
        // listed as a folder, and a broken link as a file.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            isFolder = ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        (isFolder ? entries.Folders : entries.Files).append(NameFromNative(QByteArray(name)));
    }
    ::closedir(dir);
    const auto byName = [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Compares case-insensitively first and breaks ties exactly, so "a" and "A" keep a fixed
        // order.
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(entries.Files.begin(), entries.Files.end(), byName);
    std::sort(entries.Folders.begin(), entries.Folders.end(), byName);
    entries.Device = quint64(self.st_dev);
    entries.Inode = quint64(self.st_ino);
    entries.Ok = true;
    return entries;
}

QString ParentFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString FileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString JoinPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool IsInside(const QString& path, const QString& folder) {
    // For the root, any longer path starting with '/' is inside. Otherwise a '/' must follow the
    // folder, so "/ab" is not inside "/a".
    if (folder == QLatin1String("/")) return path.size() > 1 && path.startsWith(folder);
    return path.size() > folder.size() + 1 && path.startsWith(folder) &&
           path[folder.size()] == QLatin1Char('/');
}
