#pragma once
// The tag of an ASF file (WMA, WMV) as a tag container: the five Content Description strings
// and the attributes of the Extended Content Description, Metadata and Metadata Library
// objects, each kept with its name bytes, type and value bytes as read. An edit changes only
// the items of its key, in their place and with their type; objects nothing touched are
// written back as they were. The record keys are those of TAsfKeyTable.

#include "model/TagContainer.h"

#include <QByteArray>
#include <QList>
#include <array>

// One attribute.
struct TAsfAttribute {
    enum TType : quint16 { Text = 0, Bytes = 1, Bool = 2, DWord = 3, QWord = 4, Word = 5, Guid = 6 };
    enum class TPlace { ExtendedContent, Metadata, Library };

    QString Name;         // e.g. "WM/AlbumTitle"
    QByteArray NameBytes; // the name as stored (UTF-16LE, terminator included)
    quint16 Type = Text;
    QByteArray Value; // the value bytes as stored
    TPlace Where = TPlace::ExtendedContent;
    quint16 Stream = 0;   // Metadata and Metadata Library objects: 0 for the whole file
    quint16 Language = 0; // Metadata Library object: index into the language list
};

class TAsfTag final : public TTagContainer {
public:
    // The header objects the tag lives in.
    enum class TObject { Description, ExtendedContent, Metadata, Library };

    // Largest value of an Extended Content Description attribute (a 16-bit length).
    static constexpr int kMaxValueBytes = 0xFFFF;
    // Pictures larger than this go to the Metadata Library object.
    static constexpr int kMaxSmallPicture = 64000;
    static constexpr int kMaxPictureDescription = 62;

    void Reset();
    // Readers of the objects' bodies (after their 24-byte object header). Sizes that do not add
    // up make the tag damaged; what was read before stays.
    void ReadDescription(const QByteArray& body);
    void ReadExtendedContent(const QByteArray& body);
    void ReadMetadata(const QByteArray& body, TAsfAttribute::TPlace where);
    // A structure around the tag (the header extension) that could not be read completely.
    void MarkDamaged() { fDamaged = true; }

    QList<TTagField> Fields() const override;
    bool SetValues(const QString& key, const QStringList& values, QString* why) override;
    QList<TEmbeddedArt> Pictures() const override;
    // Pictures of up to kMaxSmallPicture bytes become Extended Content Description attributes,
    // larger ones attributes of the Metadata Library object.
    bool SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) override;
    // Keeps the SDK's attributes (WMFSDKVersion, WMFSDKNeeded) and those of single streams.
    void Clear() override;
    bool IsDamaged() const override { return fDamaged; }

    // Anything beyond the SDK's attributes and the stream descriptions.
    bool HasContent() const;
    // Whether the object was read, whether it is to be written, whether its content changed.
    bool WasRead(TObject object) const { return fRead[int(object)]; }
    bool IsWanted(TObject object) const;
    bool IsChanged(TObject object) const { return fChanged[int(object)]; }
    // The whole object, header included, from the current content.
    QByteArray Render(TObject object) const;
    // Why the objects cannot be rendered (too many attributes, a name too long); empty when they can.
    QString RenderProblem() const;

    const QList<TAsfAttribute>& Attributes() const { return fAttributes; }
    // A Content Description string (0 Title, 1 Author, 2 Copyright, 3 Description, 4 Rating).
    QString Description(int index) const;

    // The value text of an attribute: text, numbers in decimal, booleans as "1"/"0"; empty for
    // raw bytes and GUIDs.
    static QString ValueText(const TAsfAttribute& a);

private:
    struct TSlot; // one native item of a key: a Content Description string or an attribute
    QList<TSlot> slotsOfKey(const QString& key) const;
    bool assign(const QString& key, const QList<TSlot>& items, const QStringList& values,
                const QString& newName, quint16 newType, QString* why);
    bool setNumber(bool track, const QStringList& values, QString* why);
    bool setTotal(bool track, const QString& total, QString* why);
    void setAttributeText(int index, const QString& text);
    int insertAttribute(int at, TAsfAttribute a);
    void removeAttributes(QList<int> indices);
    void touch(TAsfAttribute::TPlace where);
    int firstNamed(const QString& name) const;

    std::array<QByteArray, 5> fDescription; // the strings' bytes as stored
    QList<TAsfAttribute> fAttributes;
    std::array<bool, 4> fRead{};
    std::array<bool, 4> fChanged{};
    bool fDamaged = false;
};
