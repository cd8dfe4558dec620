#pragma once
// A tag container seen through the record's field keys, and edited one key at a time.
//
// Every container (ID3v1, ID3v2, APEv2, Vorbis comments with Ogg and FLAC pictures, MP4 items,
// ASF attributes) keeps the native items it read — key, values, encoding, flags, position,
// raw bytes — and offers them to the rest of the program under record keys through its own key
// table (documented and tested both ways in its folder). A save never rebuilds a container from
// a record: it asks for exactly the keys that changed, so an item nobody touched is written
// back byte for byte, and a changed one is re-encoded in the place of the old one.
//
// The rules every container keeps:
//  - Fields() lists what the container holds under record keys, in the container's order; a key
//    with several values (several Vorbis comments of one name, null-separated ID3v2.4 or APEv2
//    values, several MP4 data atoms, several ASF attributes of one name) appears once per value.
//    A native key with no record key of its own is shown under its native name (upper-cased
//    where the container's keys are case-insensitive). Track and disc numbers come split:
//    TRACK and TOTALTRACKS, DISC and TOTALDISCS, whatever the native form.
//  - SetValues(key, values) gives a record key exactly these values; no values removes it.
//    The first native item the key was read from keeps its place, native key, encoding and
//    attributes (language, description, flags); further native items of the key go; a key the
//    container does not hold yet is added under the native name its key table gives it (for
//    a key with no native name: the container's way of holding any key, e.g. TXXX, a free-form
//    atom, an attribute of that name). Values the container cannot hold as several (ID3v2.3)
//    are joined the way other readers expect. False, with a reason, when the container cannot
//    hold the key at all (ID3v1 has seven fixed fields), or a value does not fit its native form.
//  - Pictures()/SetPictures() replace all pictures at once; false with a reason when a picture
//    cannot be stored (a container without pictures, a picture too large for its native form).
//  - IsDamaged(): the container was not read completely (an item or block whose sizes do not
//    add up). What could be read is shown, but a damaged container is never written back.

#include "model/MetaData.h"

#include <QList>
#include <QString>
#include <QStringList>

class TTagContainer {
public:
    virtual ~TTagContainer() = default;

    virtual QList<TTagField> Fields() const = 0;
    virtual bool SetValues(const QString& key, const QStringList& values, QString* why) = 0;

    virtual QList<TEmbeddedArt> Pictures() const = 0;
    virtual bool SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) = 0;

    // Removes every field and picture (the removal of the whole tag); items a format needs for
    // itself, such as an encoder's version, may stay.
    virtual void Clear() = 0;

    virtual bool IsDamaged() const = 0;
};

// The native name of ALBUMARTIST in Vorbis comments and APEv2 tags ("ALBUMARTIST",
// "ALBUM ARTIST", "BAND", "ENSEMBLE"): a setting, read when those containers map keys.
QString AlbumArtistKey();
void SetAlbumArtistKey(const QString& key);
