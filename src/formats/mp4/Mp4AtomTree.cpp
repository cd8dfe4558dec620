#include "formats/mp4/Mp4AtomTree.h"

#include "model/ByteReader.h"

#include <QIODevice>

namespace {

// Real files nest about eight levels deep; anything far beyond that is crafted.
constexpr int kMaxDepth = 24;
// Bounds the walk's memory on files made of millions of tiny atoms.
constexpr int kMaxAtoms = 200000;

QByteArray readAt(QIODevice& dev, quint64 pos, quint64 n) {
    const quint64 size = quint64(dev.size());
    if (pos > size || n > size - pos) return {};
    if (!dev.seek(qint64(pos))) return {};
    QByteArray r = dev.read(qint64(n));
    return quint64(r.size()) == n ? r : QByteArray();
}

bool isContainer(const QByteArray& t) {
    static const char* const kTypes[] = {"moov", "trak", "tref", "edts", "mdia", "minf", "dinf",
                                         "stbl", "mvex", "moof", "traf", "mfra", "udta", "meta"};
    for (const char* c : kTypes)
        if (t == c) return true;
    return false;
}

// A `meta` atom is a full box (4 version/flag bytes before its children) in the ISO format,
// but QuickTime writes it as a plain container; tell the two apart by looking for a child
// type where a full box would have the first child's size.
quint32 metaChildOffset(QIODevice& dev, quint64 body, quint64 end) {
    if (end - body < 8) return 4;
    const QByteArray probe = readAt(dev, body + 4, 4);
    return (probe == "hdlr" || probe == "ilst" || probe == "free") ? 0 : 4;
}

} // namespace

void TMp4AtomTree::Read(QIODevice& device, quint64 start, quint64 end) {
    fAtoms.clear();
    fOverflows.clear();
    fIncomplete = false;
    if (start <= end) walk(device, start, end, 0, -1);
}

void TMp4AtomTree::walk(QIODevice& dev, quint64 start, quint64 end, int depth, int parent) {
    quint64 pos = start;
    // Fewer than 8 bytes left over (QuickTime ends some lists with a zero word) are no atom.
    while (end - pos >= 8) {
        if (fAtoms.size() >= kMaxAtoms) {
            fIncomplete = true;
            return;
        }
        const QByteArray head = readAt(dev, pos, 8);
        if (head.size() != 8) return;
        TByteReader r(head);
        TMp4Atom a;
        a.Size = r.u32be();
        a.Type = r.bytes(4);
        a.Pos = pos;
        a.Depth = depth;
        a.Parent = parent;
        bool fits = true;
        if (a.Size == 1) {
            const QByteArray large = end - pos >= 16 ? readAt(dev, pos + 8, 8) : QByteArray();
            fits = large.size() == 8;
            a.Size = fits ? TByteReader(large).u64be() : 0;
            a.HeaderSize = 16;
            a.LargeSize = true;
        } else if (a.Size == 0) {
            // "To the end of the file" is for the last atom of the file only.
            if (parent == -1)
                a.Size = end - pos;
            else
                fits = false;
        }
        if (fits && a.Type == "uuid") a.HeaderSize += 16;
        if (!fits || a.Size < a.HeaderSize || a.Size > end - pos) {
            fOverflows.append({parent, pos});
            return;
        }
        const int index = int(fAtoms.size());
        if (a.Type == "meta") a.ChildOffset = metaChildOffset(dev, a.BodyPos(), a.End());
        fAtoms.append(a);
        if (isContainer(a.Type) && a.BodySize() >= a.ChildOffset) {
            if (depth + 1 < kMaxDepth)
                walk(dev, a.BodyPos() + a.ChildOffset, a.End(), depth + 1, index);
            else
                fIncomplete = true;
        }
        pos += a.Size;
    }
}

int TMp4AtomTree::TopLevel(const char* type) const {
    for (int i = 0; i < fAtoms.size(); ++i)
        if (fAtoms[i].Parent == -1 && fAtoms[i].Type == type) return i;
    return -1;
}

int TMp4AtomTree::Child(int parent, const char* type) const {
    for (int i : Children(parent))
        if (fAtoms[i].Type == type) return i;
    return -1;
}

QList<int> TMp4AtomTree::Children(int parent) const {
    QList<int> r;
    if (parent < 0 || parent >= fAtoms.size()) return r;
    for (int i = parent + 1; i < fAtoms.size(); ++i) {
        if (fAtoms[i].Depth <= fAtoms[parent].Depth) break;
        if (fAtoms[i].Parent == parent) r.append(i);
    }
    return r;
}

bool TMp4AtomTree::IsWithin(int index, int ancestor) const {
    for (int i = index; i >= 0; i = fAtoms[i].Parent)
        if (i == ancestor) return true;
    return false;
}

int TMp4AtomTree::OverflowWithin(int ancestor) const {
    for (int i = 0; i < fOverflows.size(); ++i)
        if (fOverflows[i].Parent >= 0 && IsWithin(fOverflows[i].Parent, ancestor)) return i;
    return -1;
}
