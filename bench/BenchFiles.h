#pragma once
// The command line of the per-file benchmarks: "[--repeat N] FILE_OR_FOLDER...".

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

// Takes "--repeat N" out of args; fallback when it is not there.
inline int TakeRepeat(QStringList& args, int fallback) {
    const int at = args.indexOf(QStringLiteral("--repeat"));
    if (at < 0 || at + 1 >= args.size()) return fallback;
    const int repeat = args.at(at + 1).toInt();
    args.remove(at, 2);
    return repeat;
}

// Takes "NAME VALUE" out of args; fallback when it is not there.
inline QString TakeOption(QStringList& args, const char* name, const QString& fallback) {
    const int at = args.indexOf(QLatin1String(name));
    if (at < 0 || at + 1 >= args.size()) return fallback;
    const QString value = args.at(at + 1);
    args.remove(at, 2);
    return value;
}

// The files named and those below the folders named, sorted.
inline QStringList CollectFiles(const QStringList& args) {
    QStringList files;
    for (const QString& a : args) {
        const QFileInfo info(a);
        if (info.isDir()) {
            QDirIterator it(a, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) files << it.next();
        } else if (info.isFile()) {
            files << info.absoluteFilePath();
        }
    }
    files.sort();
    return files;
}

// count copies of one file in folder, named 00000.EXT, 00001.EXT, ...; those that could be made.
inline QStringList CopiesOf(const QString& source, int count, const QString& folder, const QString& ext) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const QString to = QStringLiteral("%1/%2.%3").arg(folder).arg(i, 5, 10, QLatin1Char('0')).arg(ext);
        if (QFile::copy(source, to)) out << to;
    }
    return out;
}
