#include "filelist/RecordList.h"

void TRecordList::AppendPlaceholder(const QString& path) {
    TMetaData record;
    record.Name = path;
    fRecords.push_back(std::move(record));
    changedAll();
}

int TRecordList::IndexOfName(const QString& name) const {
    for (size_t i = 0; i < fRecords.size(); ++i)
        if (fRecords[i].Name == name) return int(i);
    return -1;
}

int TRecordList::PlaceholderCount() const {
    int n = 0;
    for (const TMetaData& r : fRecords)
        if (r._tag == 0) ++n;
    return n;
}

TRecordList& FileList() {
    static TRecordList list;
    return list;
}
