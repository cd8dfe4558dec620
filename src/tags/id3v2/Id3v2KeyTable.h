#pragma once
// Record keys and the ID3v2 frames that hold them, in versions 2.4, 2.3 and 2.2 (see the table
// in Id3v2KeyTable.cpp for the conventions it follows).

#include <QByteArray>
#include <QList>
#include <QString>

// One row of the table. An empty ID: the version has no frame for the key, which then goes
// into a TXXX frame described by the key.
struct TId3v2KeyRow {
    const char* Key;
    const char* Id24;
    const char* Id23;
    const char* Id22;
};

class TId3v2KeyTable {
public:
    // The row of a record key; null when the key has no frame of its own.
    static const TId3v2KeyRow* ByKey(const QString& key);
    // The rows of a version 2.3 or 2.4 frame ID (either version's ID, as taggers put both into
    // tags of either version); TRCK and TPOS carry two keys, number and total.
    static QList<const TId3v2KeyRow*> ById(const QByteArray& id);
    // The frame that holds the row's key in a tag of this major version (3 or 4); empty when
    // the key goes into TXXX.
    static QByteArray NativeId(const TId3v2KeyRow& row, int version);
    // The version 2.3 ID of a version 2.2 frame; empty when the frame has none (such frames
    // cannot be carried into the version 2.3 tag a 2.2 tag is written as).
    static QByteArray Id23Of22(const QByteArray& id22);
    // Every row, in table order.
    static QList<const TId3v2KeyRow*> Rows();
};
