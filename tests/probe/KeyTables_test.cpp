// Every container's key table against the field catalogue, both ways: the native key the
// catalogue names for a record key is the one the container writes, and that native key reads
// back as the record key (a total as its number, where the two share one item); and every
// entry a table holds is a catalogue row with the same native key.

#include "formats/asf/AsfKeyTable.h"
#include "formats/mp4/Mp4KeyTable.h"
#include "model/FieldCatalogue.h"
#include "model/TagContainer.h"
#include "tags/apev2/ApeKeyTable.h"
#include "tags/id3v2/Id3v2KeyTable.h"
#include "tags/vorbis/VorbisKeyTable.h"

#include <gtest/gtest.h>

namespace {

QString text(const char* s) {
    return s ? QString::fromLatin1(s) : QString();
}

// The record key a native key reads back as: the key itself, or its number for a total kept
// in the number's item.
QString readsAs(const TFieldRow& row, bool sharedWithNumber) {
    const QString number = FieldCatalogue::NumberKeyOf(QLatin1String(row.Key));
    return sharedWithNumber && !number.isEmpty() ? number : text(row.Key);
}

} // namespace

TEST(KeyTables, Id3v2AgreesWithTheCatalogue) {
    for (const TFieldRow& row : FieldCatalogue::Rows()) {
        SCOPED_TRACE(row.Key);
        const QString key = text(row.Key);
        const TId3v2KeyRow* entry = TId3v2KeyTable::ByKey(key);
        const TNativeKeys& n = row.Native;
        if (text(n.Id3v24).isEmpty() && text(n.Id3v23).isEmpty() && text(n.Id3v22).isEmpty()) {
            EXPECT_EQ(entry, nullptr) << "a frame the catalogue does not name";
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(TId3v2KeyTable::NativeId(*entry, 4), QByteArray(n.Id3v24 ? n.Id3v24 : ""));
        EXPECT_EQ(TId3v2KeyTable::NativeId(*entry, 3), QByteArray(n.Id3v23 ? n.Id3v23 : ""));
        EXPECT_EQ(QByteArray(entry->Id22), QByteArray(n.Id3v22 ? n.Id3v22 : ""));
        for (const char* id : {n.Id3v24, n.Id3v23}) {
            if (text(id).isEmpty()) continue;
            QStringList keys;
            for (const TId3v2KeyRow* r : TId3v2KeyTable::ById(QByteArray(id))) keys << QLatin1String(r->Key);
            EXPECT_TRUE(keys.contains(key)) << id << " reads as " << keys.join(',').toStdString();
        }
    }
    // The other way: a row of the table is a catalogue key, or a frame shown under its own ID.
    for (const TId3v2KeyRow* entry : TId3v2KeyTable::Rows()) {
        SCOPED_TRACE(entry->Key);
        const TFieldRow* row = FieldCatalogue::Find(QLatin1String(entry->Key));
        if (!row) {
            const QByteArray key(entry->Key);
            EXPECT_TRUE(key == entry->Id23 || key == entry->Id24) << "a key the catalogue lacks";
            continue;
        }
        EXPECT_EQ(TId3v2KeyTable::ByKey(QLatin1String(entry->Key)), entry);
    }
}

TEST(KeyTables, ApeAgreesWithTheCatalogue) {
    for (const TFieldRow& row : FieldCatalogue::Rows()) {
        SCOPED_TRACE(row.Key);
        const QString key = text(row.Key);
        const QString native = row.Native.Ape ? text(row.Native.Ape) : key;
        EXPECT_EQ(TApeKeyTable::ApeKey(key), native);
        EXPECT_EQ(TApeKeyTable::RecordKey(native), readsAs(row, row.Native.Ape != nullptr));
        // Any spelling of the item key reads the same.
        EXPECT_EQ(TApeKeyTable::RecordKey(native.toLower()), readsAs(row, row.Native.Ape != nullptr));
    }
}

TEST(KeyTables, VorbisAgreesWithTheCatalogue) {
    ASSERT_EQ(AlbumArtistKey(), QStringLiteral("ALBUMARTIST")) << "the default setting";
    for (const TFieldRow& row : FieldCatalogue::Rows()) {
        SCOPED_TRACE(row.Key);
        const QString key = text(row.Key);
        const QString native = row.Native.Vorbis ? text(row.Native.Vorbis) : key;
        EXPECT_EQ(TVorbisKeyTable::NativeName(key), native);
        if (TVorbisKeyTable::IsSynonym(key)) {
            // DATE is where Vorbis comments keep the year: that key cannot be stored of its own.
            EXPECT_NE(FieldCatalogue::Find(TVorbisKeyTable::RecordKey(key)), nullptr);
            continue;
        }
        EXPECT_EQ(TVorbisKeyTable::RecordKey(native), key);
        EXPECT_EQ(TVorbisKeyTable::RecordKey(native.toLower()), key);
    }
    for (const TVorbisKeyTable::TRow& entry : TVorbisKeyTable::Rows()) {
        SCOPED_TRACE(entry.RecordKey);
        const TFieldRow* row = FieldCatalogue::Find(QLatin1String(entry.RecordKey));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(text(row->Native.Vorbis), text(entry.WrittenAs));
    }
}

TEST(KeyTables, Mp4AgreesWithTheCatalogue) {
    for (const TFieldRow& row : FieldCatalogue::Rows()) {
        SCOPED_TRACE(row.Key);
        const QString key = text(row.Key);
        const TMp4Key* entry = TMp4KeyTable::ForKey(key);
        if (!row.Native.Mp4) {
            // Written as the free-form item of its own name, read back by that name.
            EXPECT_EQ(entry, nullptr);
            EXPECT_EQ(TMp4KeyTable::KeyOfFreeName(key.toLower()), key);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        const QByteArray native(row.Native.Mp4);
        if (native.startsWith("----:")) {
            EXPECT_EQ(QByteArray(entry->Atom), QByteArray("----"));
            EXPECT_EQ(QByteArray(entry->FreeName), native.mid(5));
            EXPECT_EQ(TMp4KeyTable::KeyOfFreeName(QString::fromLatin1(native.mid(5))), key);
        } else {
            EXPECT_EQ(QByteArray(entry->Atom), native);
            EXPECT_EQ(entry->FreeName, nullptr);
            const TMp4Key* back = TMp4KeyTable::ForAtom(native);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(text(back->Key), readsAs(row, true));
        }
    }
}

TEST(KeyTables, AsfAgreesWithTheCatalogue) {
    for (const TFieldRow& row : FieldCatalogue::Rows()) {
        SCOPED_TRACE(row.Key);
        const QString key = text(row.Key);
        const TAsfKey* entry = TAsfKeyTable::ForKey(key);
        if (!row.Native.Asf) {
            EXPECT_EQ(entry, nullptr) << "an attribute the catalogue does not name";
            continue;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(text(entry->Name), text(row.Native.Asf));
        const TAsfKey* back = TAsfKeyTable::ForName(text(row.Native.Asf).toUpper());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(text(back->Key), key);
    }
    // The Content Description strings are the catalogue's keys of those names.
    for (int i = 0; i < 5; ++i) {
        const TFieldRow* row = FieldCatalogue::Find(TAsfKeyTable::DescriptionKey(i));
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(text(row->Native.Asf), TAsfKeyTable::DescriptionName(i));
    }
}
