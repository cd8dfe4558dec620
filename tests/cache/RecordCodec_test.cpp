#include "cache/RecordCodec.h"

#include "CacheSupport.h"
#include "model/SharedTexts.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A record that uses every member, with texts of every width.
TMetaData richRecord() {
    TMetaData r;
    r.Name = QStringLiteral("/music/a.mp3");
    r.Kind = QStringLiteral("mp3");
    r.Size = 123'456'789'012;
    r.Date = 45123.123456789012;
    r.Placeholder = false;
    r.ReadMode = 2;
    r.Fields = {{QStringLiteral("TITLE"), QStringLiteral("First")},
                {QStringLiteral("ARTIST"), QStringLiteral("Ärzte")},
                {QStringLiteral("TITLE"), QStringLiteral("Second")},
                {QStringLiteral("COMMENT"), QStringLiteral("日本語 \U0001F3B5 text")},
                // A kept byte of a name that is not UTF-8: a lone surrogate.
                {QStringLiteral("LOCATION"), QStringLiteral("caf") + QChar(0xDCE9)},
                {QStringLiteral("EMPTY"), QString(QLatin1String(""))},
                {QStringLiteral("LATIN"), QStringLiteral("\u00ff\u00e9\u0001")}};
    TEmbeddedArt art;
    art.PData = "jpeg bytes";
    r.Pictures << art;
    r.PicParam = QStringLiteral("1234|front");
    r.UnicodeTags = true;
    r.Tagver = QStringLiteral("id3v1+2.3 apev2");
    r.TagList = {QStringLiteral(" ID3v1.1 "), QStringLiteral(" ID3v2.3@UTF-16 "), QString()};
    r.Time = std::numeric_limits<qint64>::max();
    r.Bitrate = -1;
    r.Samplerate = std::numeric_limits<qint32>::min();
    r.Vbr = QStringLiteral("VBR");
    r.Mode = QString(QLatin1String(""));
    r.Codec = QStringLiteral("MPEG 1 Layer III");
    r.Profile = QString();
    r.Info = QStringLiteral("line one\rline two");
    return r;
}

// What a decoded record holds: the encoded one without path, pictures and placeholder state.
TMetaData decodedForm(TMetaData r, const QString& name) {
    r.Name = name;
    r.Pictures.clear();
    r.Placeholder = false;
    return r;
}

} // namespace

TEST(RecordCodec, EveryMemberButPicturesAndPathComesBackExactly) {
    const QList<TMetaData> records = [] {
        QList<TMetaData> list{richRecord(), TMetaData()};
        TMetaData big = richRecord();
        big.Fields.clear();
        for (int i = 0; i < 3000; ++i)
            big.Fields.append({QStringLiteral("K%1").arg(i % 7), QString(i % 300, QChar(0x400 + i % 50))});
        big.Date = -0.25;
        big.Size = 0;
        list << big;
        return list;
    }();
    // Twice with the pooled texts: met the first time, taken from the pool the second.
    for (const bool share : {false, true, true})
        for (const TMetaData& original : records) {
            // Decoded over a record that holds other values everywhere: each one is replaced.
            TMetaData decoded = richRecord();
            decoded.Name = QStringLiteral("/kept/name.flac");
            decoded.Fields = {{QStringLiteral("STALE"), QStringLiteral("x")}};
            decoded.Placeholder = true;
            ASSERT_TRUE(DecodeRecord(EncodeRecord(original), decoded, share));
            cachetest::expectSameRecord(decoded, decodedForm(original, QStringLiteral("/kept/name.flac")),
                                        QStringLiteral("decoded"));
            EXPECT_EQ(decoded.Pictures.size(), 1) << "pictures are not the codec's";
        }
}

TEST(RecordCodec, SharedDecodingGivesThePoolsCopiesOfShortTextsOnly) {
    TMetaData r;
    r.Kind = QStringLiteral("mp3");
    // "ab" in one byte a character and U+6261 in two: the same bytes after their headers.
    r.Fields = {{QStringLiteral("TITLE"), QStringLiteral("A title")},
                {QStringLiteral("ALBUM"), QStringLiteral("ab")},
                {QStringLiteral("ARTIST"), QString(QChar(0x6261))},
                {QStringLiteral("COMMENT"), QString(kMaxSharedTextLength + 1, QLatin1Char('c'))}};
    const QByteArray bytes = EncodeRecord(r);
    TMetaData a, b;
    ASSERT_TRUE(DecodeRecord(bytes, a, true));
    ASSERT_TRUE(DecodeRecord(bytes, b, true));
    EXPECT_EQ(a.GetField("ALBUM"), "ab");
    EXPECT_EQ(a.GetField("ARTIST"), QString(QChar(0x6261)));
    const auto same = [](const QString& x, const QString& y) { return x.constData() == y.constData(); };
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(same(a.Fields[i].id, b.Fields[i].id)) << i;
    EXPECT_TRUE(same(a.Kind, b.Kind));
    EXPECT_TRUE(same(a.Fields[1].value, b.Fields[1].value));
    EXPECT_TRUE(same(a.Fields[2].value, b.Fields[2].value));
    EXPECT_FALSE(same(a.Fields[0].value, b.Fields[0].value)) << "titles stay each record's own";
    EXPECT_FALSE(same(a.Fields[3].value, b.Fields[3].value)) << "long texts are not pooled";
    // A record read from its file and shared gets the same copies.
    TMetaData read = r;
    ShareRecordTexts(read);
    EXPECT_TRUE(same(read.Fields[1].value, a.Fields[1].value));
}

TEST(RecordCodec, EveryCutAndForeignBytesAreRefused) {
    const QByteArray bytes = EncodeRecord(richRecord());
    TMetaData r;
    for (qsizetype n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodeRecord(bytes.left(n), r)) << n;
    EXPECT_FALSE(DecodeRecord(bytes + '\0', r)) << "bytes after the record";
    QByteArray otherFormat = bytes;
    otherFormat[0] = char(kRecordCodecFormat + 1);
    EXPECT_FALSE(DecodeRecord(otherFormat, r));
    // A field count far beyond the bytes: refused before anything is allocated for it.
    QByteArray huge = EncodeRecord(TMetaData());
    EXPECT_TRUE(DecodeRecord(huge, r));
    const qsizetype countAt = 1 + 1 + 8 + 8 + 1; // format, null kind, size, date, read mode
    huge.replace(countAt, 1, QByteArray::fromHex("ffffffff0f"));
    EXPECT_FALSE(DecodeRecord(huge, r));
}

// A byte changed on disk, in a text, a number or a count: the record does not decode, so a
// wrong title is never served.
TEST(RecordCodec, EveryChangedByteIsRefused) {
    const QByteArray bytes = EncodeRecord(richRecord());
    TMetaData r;
    ASSERT_TRUE(DecodeRecord(bytes, r));
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        for (const quint8 flip : {quint8(0x01), quint8(0x80), quint8(0xFF)}) {
            QByteArray damaged = bytes;
            damaged[at] = char(quint8(damaged[at]) ^ flip);
            EXPECT_FALSE(DecodeRecord(damaged, r)) << "byte " << at << " ^ " << int(flip);
        }
    }
}

TEST(RecordCodec, RandomDamageNeverCrashes) {
    const QByteArray bytes = EncodeRecord(richRecord());
    QRandomGenerator random(20240611);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = bytes;
        const int flips = 1 + int(random.bounded(4));
        for (int f = 0; f < flips; ++f)
            damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
        TMetaData r;
        if (!DecodeRecord(damaged, r, round % 2 == 1)) ++refused;
    }
    // Every flip that changed a byte is refused by the checksum, wherever it lands.
    EXPECT_GT(refused, 2900);
    for (int round = 0; round < 500; ++round) {
        QByteArray noise(int(random.bounded(200)), Qt::Uninitialized);
        for (char& c : noise) c = char(random.bounded(256));
        TMetaData r;
        DecodeRecord(noise, r, round % 2 == 1);
    }
}
