#pragma once
// The file list: the process-wide, ordered list of records the window shows (index =
// position). A record whose _tag is 0 is a placeholder that holds only its path.

#include "model/MetaData.h"

#include <QString>
#include <vector>

class TRecordList {
public:
    int Count() const { return int(fRecords.size()); }
    bool IsEmpty() const { return fRecords.empty(); }
    const TMetaData& At(int index) const { return fRecords[size_t(index)]; }
    TMetaData& operator[](int index) { return fRecords[size_t(index)]; }
    const TMetaData& operator[](int index) const { return fRecords[size_t(index)]; }

    void Clear() { fRecords.clear(); }
    void Reserve(int count) { fRecords.reserve(size_t(count)); }
    void Append(TMetaData record) { fRecords.push_back(std::move(record)); }
    // Adds a placeholder for a path (only Name set, _tag 0).
    void AppendPlaceholder(const QString& path);
    void RemoveAt(int index) { fRecords.erase(fRecords.begin() + index); }

    // Position of the record with this exact Name; -1 when none.
    int IndexOfName(const QString& name) const;
    // How many records are still placeholders.
    int PlaceholderCount() const;

    // Direct access for the sorter and the scan readers, which fill distinct slots.
    std::vector<TMetaData>& Records() { return fRecords; }
    const std::vector<TMetaData>& Records() const { return fRecords; }

private:
    std::vector<TMetaData> fRecords;
};

// The list the window owns; other subsystems (export, playlists, playback) read it.
TRecordList& FileList();
