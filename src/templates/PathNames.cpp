#include "templates/PathNames.h"

#include <QList>

namespace {
bool IsDotOrSpace(QChar c) {
    return c == QLatin1Char('.') || c == QLatin1Char(' ');
}

// The components of a path, empty ones (doubled separators, the trailing one) left out, except
// the first: it is empty for a rooted path, so that rooted and relative paths differ there.
QList<QStringView> Components(QStringView path, bool* endsWithSeparator = nullptr) {
    const QChar sep = PathSeparator(path);
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != sep) continue;
        const QStringView part = path.mid(start, i - start);
        if (!part.isEmpty() || parts.isEmpty()) parts << part;
        start = i + 1;
    }
    if (endsWithSeparator) *endsWithSeparator = !path.isEmpty() && path.back() == sep;
    return parts;
}
} // namespace

QString CleanFileName(const QString& name, bool keepTrailing) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        switch (c.unicode()) {
        case ':':
        case '*':
        case '<':
        case '>':
        case '|':
        case '\\':
            out += QLatin1Char('-');
            break;
        case '/':
            out += QLatin1Char(',');
            break;
        case '?':
            out += QLatin1Char('!');
            break;
        case '"':
            out += QLatin1Char('\'');
            break;
        default:
            out += c.unicode() < 0x20 ? QChar(QLatin1Char(' ')) : c;
        }
    }
    qsizetype begin = 0;
    while (begin < out.size() && IsDotOrSpace(out[begin])) ++begin;
    qsizetype end = out.size();
    if (!keepTrailing)
        while (end > begin && IsDotOrSpace(out[end - 1])) --end;
    out = out.mid(begin, end - begin);
    // Leading dots are gone, so only an empty name is left to refuse ("." and ".." included).
    if (out.isEmpty()) out = QStringLiteral("_");
    return out;
}

QString CleanFileNameAll(const QString& name) {
    return CleanFileName(name, false);
}

QChar PathSeparator(QStringView path) {
    return path.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
}

QString FolderLevelName(const QString& path, int level) {
    if (level < 1) return {};
    const QChar sep = PathSeparator(path);
    // Everything after the last separator is the file; the folders stand before it.
    qsizetype end = path.lastIndexOf(sep);
    for (int i = 1; end > 0; ++i) {
        const qsizetype start = path.lastIndexOf(sep, end - 1) + 1;
        if (end > start) {
            if (i == level) return path.mid(start, end - start);
        } else {
            --i; // a doubled separator names no folder
        }
        end = start - 1;
    }
    // A relative path's first folder has no separator before it.
    return {};
}

QString RelativePath(const QString& target, const QString& baseFolder) {
    if (baseFolder.isEmpty() || target.isEmpty()) return target;
    bool targetIsFolder = false;
    const QList<QStringView> to = Components(target, &targetIsFolder);
    const QList<QStringView> from = Components(baseFolder);
    // The root: empty for "/…", "C:" for a drive; a relative path has none.
    auto root = [](QStringView first) {
        return first.isEmpty() || first.endsWith(QLatin1Char(':')) ? first.toString() : QStringLiteral("?");
    };
    if (root(to.first()) != root(from.first())) return target;
    qsizetype common = 0;
    while (common < to.size() && common < from.size() && to[common] == from[common]) ++common;
    const QChar sep = PathSeparator(target);
    QString out;
    for (qsizetype i = common; i < from.size(); ++i) out += QLatin1String("..") + sep;
    for (qsizetype i = common; i < to.size(); ++i) {
        out += to[i];
        if (i + 1 < to.size() || targetIsFolder) out += sep;
    }
    return out;
}
