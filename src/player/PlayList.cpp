/*
 * Serves the record list to the player by index, each call reading the list as it is at that
 * moment.
 */
#include "player/PlayList.h"

#include "filelist/RecordList.h"
#include "model/FieldKeys.h"

int TRecordPlayList::count() const {
    return fList.Count();
}

QString TRecordPlayList::path(int index) const {
    return index >= 0 && index < fList.Count() ? fList.At(index).Name : QString();
}

TPlayTrack TRecordPlayList::track(int index) const {
    // Out of range gives an empty track; the picture is the first embedded picture's bytes, or
    // empty.
    if (index < 0 || index >= fList.Count()) return {};
    const TMetaData& record = fList.At(index);
    return {record.Name,
            record.GetField(FieldKey::kTitle),
            record.GetField(FieldKey::kArtist),
            record.GetField(FieldKey::kAlbum),
            record.Time,
            record.Pictures.isEmpty() ? QByteArray() : record.Pictures.first().PData};
}
