#pragma once
// The item list of an MP4 file (moov/udta/meta/ilst) as a tag container. Every item is kept
// as read; an edit re-renders only the items of the key it changes, in their place and with
// their data type, and everything else is written back byte for byte. The record keys are
// those of TMp4KeyTable.

#include "model/TagContainer.h"

#include <QByteArray>
#include <QList>

// The content of one `data` atom.
struct TMp4Data {
    quint32 TypeWord = 1; // version byte and 24-bit data type (1 UTF-8, 21 integer, 13 JPEG ...)
    quint32 Locale = 0;
    QByteArray Payload;

    quint32 DataType() const { return TypeWord & 0xFFFFFF; }
};

// One child of `ilst`.
struct TMp4Item {
    QByteArray Type;         // atom type; "----" for free-form items
    QByteArray Mean;         // free-form items: the `mean` text
    QByteArray Name;         // free-form items: the `name` text, UTF-8
    QList<TMp4Data> Data;    // the data atoms, in order
    QByteArray Head;         // child atoms before the first data atom, as read (mean, name)
    QByteArray Tail;         // other child atoms after it, as read
    QByteArray Raw;          // the whole item as read; empty once it was changed
    bool Understood = false; // the children were parsed into the fields above
};

class TMp4Tag final : public TTagContainer {
public:
    // Parses the body of an `ilst` atom; a damaged list keeps what could be read.
    void Read(const QByteArray& ilstBody);
    void Reset();

    QList<TTagField> Fields() const override;
    bool SetValues(const QString& key, const QStringList& values, QString* why) override;
    QList<TEmbeddedArt> Pictures() const override;
    bool SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) override;
    // Keeps the encoding tool (©too) only.
    void Clear() override;
    bool IsDamaged() const override { return fDamaged; }

    // Anything beyond the encoding tool's name.
    bool HasContent() const;
    bool IsEmpty() const { return fItems.isEmpty() && fTrailing.isEmpty(); }
    // Some item was edited since the read.
    bool IsChanged() const { return fChanged; }
    // The body of the new `ilst` atom: untouched items as read, edited ones rendered anew.
    QByteArray RenderBody() const;
    const QList<TMp4Item>& Items() const { return fItems; }

    // The record key an item shows under: the table's key, a free-form item's name, else the
    // atom type.
    static QString KeyOf(const TMp4Item& item);

private:
    QList<int> itemsOfKey(const QString& key) const;
    bool setPair(const QString& upperKey, const QStringList& values, QString* why);
    bool setGenre(const QStringList& values, QString* why);
    bool setPlain(const QString& key, const QStringList& values, QString* why);
    void removeItems(QList<int> indices);

    QList<TMp4Item> fItems;
    QByteArray fTrailing; // bytes after the last item that make no atom, kept
    bool fDamaged = false;
    bool fChanged = false;
};
