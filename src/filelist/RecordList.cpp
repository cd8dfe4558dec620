/*
 * Keeps records and their labels in slots, with the display order held apart in fOrder. putInOrder
 * physically moves both into that order. Because cached sort values and change marks belong to
 * slots, every reshuffle calls changedAll. FileList hands out one shared list, made on first use.
 */
#include "filelist/RecordList.h"

void TRecordList::AppendPlaceholder(const QString& path) {
    TMetaData record;
    record.Name = path;
    Append(std::move(record));
}

int TRecordList::IndexOfName(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (At(i).Name == name) return i;
    return -1;
}

int TRecordList::PlaceholderCount() const {
    int n = 0;
    for (const TMetaData& r : fRecords)
        if (r.Placeholder) ++n;
    return n;
}

void TRecordList::RemoveAll(const QSet<int>& indices) {
    // The slots are brought into order first, so that index i in indices names the record at
    // position i.
    putInOrder();
    std::vector<TLabels>& labels = slotLabels();
    size_t kept = 0;
    // A single pass compacts the kept records forward, preserving their relative order.
    for (size_t i = 0; i < fRecords.size(); ++i) {
        if (indices.contains(int(i))) continue;
        if (kept != i) {
            fRecords[kept] = std::move(fRecords[i]);
            labels[kept] = std::move(labels[i]);
        }
        ++kept;
    }
    fRecords.resize(kept);
    labels.resize(kept);
    changedAll();
}

namespace {
// Moves items[order[k]] to items[k] for every k. Each cycle of the order is followed once,
// so every item moves once.
template <class T> void moveIntoOrder(std::vector<T>& items, const std::vector<int>& order) {
    // Example: order [2,0,1] turns [a,b,c] into [c,a,b] through one cycle; order must be a
    // permutation of the items' indices.
    std::vector<bool> placed(items.size(), false);
    for (size_t start = 0; start < items.size(); ++start) {
        if (placed[start] || size_t(order[start]) == start) continue;
        T held = std::move(items[start]);
        size_t to = start;
        for (;;) {
            placed[to] = true;
            const size_t from = size_t(order[to]);
            if (from == start) {
                items[to] = std::move(held);
                break;
            }
            items[to] = std::move(items[from]);
            to = from;
        }
    }
}
} // namespace

void TRecordList::putInOrder() {
    // An empty order means the slots are already in order.
    if (fOrder.empty()) return;
    moveIntoOrder(fRecords, fOrder);
    moveIntoOrder(slotLabels(), fOrder);
    fOrder.clear();
    // Kept sort values and change marks belong to slots, which have just moved.
    changedAll();
}

TRecordList& FileList() {
    static TRecordList list;
    return list;
}
