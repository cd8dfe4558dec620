#pragma once
// The atom tree of an MP4 file, walked once: every atom with its place in the tree, and the
// places where sizes did not add up (an atom running past its parent or below its own header).

#include <QByteArray>
#include <QList>

class QIODevice;

// One atom found by the walk.
struct TMp4Atom {
    quint64 Size = 0;        // whole atom, header included
    QByteArray Type;         // 4 bytes
    quint64 Pos = 0;         // of the header
    quint32 HeaderSize = 8;  // 8, 16 with a 64-bit size, +16 for `uuid`
    bool LargeSize = false;  // the size sits in the 64-bit field
    quint32 ChildOffset = 0; // bytes between the body and the first child (4 for a full-box `meta`)
    int Depth = 0;
    int Parent = -1; // index into the list, -1 at the top level

    quint64 BodyPos() const { return Pos + HeaderSize; }
    quint64 BodySize() const { return Size - HeaderSize; }
    quint64 End() const { return Pos + Size; }
};

class TMp4AtomTree {
public:
    // Walks [start, end) of a device; positions are the device's.
    void Read(QIODevice& device, quint64 start, quint64 end);

    // The atoms in file order; children follow their parent directly.
    const QList<TMp4Atom>& Atoms() const { return fAtoms; }
    const TMp4Atom& At(int index) const { return fAtoms.at(index); }

    int TopLevel(const char* type) const;
    // The first child of that type; -1 when there is none.
    int Child(int parent, const char* type) const;
    QList<int> Children(int parent) const;
    // Whether `index` lies inside the atom `ancestor` (or is it).
    bool IsWithin(int index, int ancestor) const;

    // An atom that did not fit its parent (or the file, at the top level), or a size below its
    // header; the walk of that level stopped there. Parent -1 is the top level.
    struct TOverflow {
        int Parent = -1;
        quint64 Pos = 0;
    };
    const QList<TOverflow>& Overflows() const { return fOverflows; }
    // The first overflow inside an atom's subtree (children, grandchildren ...); -1 when none.
    int OverflowWithin(int ancestor) const;
    // The walk stopped early: too many atoms or too deep.
    bool Incomplete() const { return fIncomplete; }

private:
    void walk(QIODevice& device, quint64 start, quint64 end, int depth, int parent);

    QList<TMp4Atom> fAtoms;
    QList<TOverflow> fOverflows;
    bool fIncomplete = false;
};
