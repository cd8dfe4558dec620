#pragma once
// The rewrite the kill tests run in a child process (rewrite_child), and the content it
// must produce, shared by the child and the tests.

#include "model/FileRewrite.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace rewriteplan {

// Grow and Shrink go through a new copy; InPlace replaces a region of the same length.
enum class Plan { Grow, Shrink, InPlace };

// Reproducible bytes that compress badly, like audio.
inline QByteArray OldContent(qint64 size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(20240611);
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    return data;
}

inline QByteArray Head(Plan plan) {
    return plan == Plan::Grow ? QByteArray(300 * 1024, 'H') : QByteArray(100, 'h');
}

// Three megabytes and a bit at the start of the file, unlike the old bytes in every page.
inline QByteArray Region() {
    QByteArray data((3 << 20) + 5000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(i % 251);
    return data;
}

inline QByteArray Tail() {
    return QByteArray(10 * 1024, 'T');
}

// Grow: a new head, the original from 4 KB on, a tail. Shrink: a small head and the
// original without its first and last megabyte.
inline bool Run(TFileRewrite& rw, Plan plan) {
    if (!rw.open() || !rw.write(Head(plan))) return false;
    const qint64 size = rw.originalSize();
    if (plan == Plan::Grow) return rw.copyRestOfOriginal(4096) && rw.write(Tail()) && rw.commit();
    return rw.copyFromOriginal(1 << 20, size - (2 << 20)) && rw.commit();
}

inline bool RunInPlace(const QString& path, bool allowReadOnly, QString* error) {
    return WriteInPlace(path, 0, Region(), TFileStamp::OfPath(path), allowReadOnly, error) ==
           TWriteOutcome::Written;
}

inline QByteArray Expected(const QByteArray& old, Plan plan) {
    if (plan == Plan::InPlace) return Region() + old.mid(Region().size());
    if (plan == Plan::Grow) return Head(plan) + old.mid(4096) + Tail();
    return Head(plan) + old.mid(1 << 20, old.size() - (2 << 20));
}

} // namespace rewriteplan
