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

void TRecordList::putInOrder() {
    if (fOrder.empty()) return;
    // Each cycle of the order is followed once, so every record moves once.
    std::vector<bool> placed(fRecords.size(), false);
    for (size_t start = 0; start < fRecords.size(); ++start) {
        if (placed[start] || size_t(fOrder[start]) == start) continue;
        TMetaData held = std::move(fRecords[start]);
        size_t to = start;
        for (;;) {
            placed[to] = true;
            const size_t from = size_t(fOrder[to]);
            if (from == start) {
                fRecords[to] = std::move(held);
                break;
            }
            fRecords[to] = std::move(fRecords[from]);
            to = from;
        }
    }
    fOrder.clear();
    // Kept sort values and change marks belong to slots, which have just moved.
    changedAll();
}

TRecordList& FileList() {
    static TRecordList list;
    return list;
}
