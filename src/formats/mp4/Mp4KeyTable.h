#pragma once
// Which MP4 item holds which record key, and in what form. The table itself, with the
// conventions it follows, is in Mp4KeyTable.cpp.

#include <QByteArray>
#include <QString>

// How the values of an item are stored.
enum class TMp4Form {
    Text,       // UTF-8 text, one data atom per value
    Integer,    // a big-endian integer of a fixed width (data type 21)
    Pair,       // trkn/disk: number and total in one data atom
    GenreIndex, // gnre: the ID3v1 genre number plus one
    MediaType,  // stik: a number shown by its name
};

struct TMp4Key {
    const char* Key;      // record key
    const char* Atom;     // 4-byte atom type, or "----"
    const char* FreeName; // the free-form name for "----" items
    TMp4Form Form;
    int Width; // bytes of an Integer; 1 = the number part, 2 = the total part of a Pair
};

class TMp4KeyTable {
public:
    // The entry that writes a record key (case-insensitive); null when the key is not in the
    // table (it then becomes the free-form item "----:com.apple.iTunes:KEY").
    static const TMp4Key* ForKey(const QString& key);
    // The entry of a named atom (for a Pair atom: its number part); null for atoms without a
    // record key, which show under their own type.
    static const TMp4Key* ForAtom(const QByteArray& atom);
    // The record key of an iTunes free-form name: the table's key, a vocabulary key spelled in
    // any case, or the name itself.
    static QString KeyOfFreeName(const QString& name);
    // The width of the integer an atom without a record key holds (0 for text and unknown).
    static int IntegerWidth(const QByteArray& atom);

    // stik values and their names.
    static QString MediaTypeName(quint64 value);
    static bool MediaTypeValue(const QString& text, quint64& value);

    // The mean of the free-form items this table writes.
    static const QByteArray& ItunesMean();
};
