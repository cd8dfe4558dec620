/*
 * Turns the text form of a GUID into the 16 bytes a file stores, and gives each known ASF object
 * GUID as a static value built on first use, so checks against bytes read from a file are plain
 * QByteArray comparisons.
 */
#include "formats/asf/AsfGuid.h"

QByteArray TAsfGuid::FromText(const char* text) {
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace('-', ""));
    // Text that does not decode to exactly 16 bytes still yields 16 bytes, all zero.
    if (raw.size() != 16) return QByteArray(16, '\0');
    QByteArray out = raw;
    // The first four bytes are reversed and the next two pairs swapped: "00112233-4455-6677-..."
    // is stored as 33 22 11 00 55 44 77 66 followed by the rest as written.
    for (int i = 0; i < 4; ++i) out[i] = raw[3 - i];
    out[4] = raw[5];
    out[5] = raw[4];
    out[6] = raw[7];
    out[7] = raw[6];
    return out;
}

// Each accessor uses a function-local static, so its GUID is built once on the first call; C++
// makes that initialisation thread-safe.
#define VELLUM_ASF_GUID(name, text)                                                                          \
    const QByteArray& TAsfGuid::name() {                                                                     \
        static const QByteArray g = FromText(text);                                                          \
        return g;                                                                                            \
    }

VELLUM_ASF_GUID(Header, "75B22630-668E-11CF-A6D9-00AA0062CE6C")
VELLUM_ASF_GUID(Data, "75B22636-668E-11CF-A6D9-00AA0062CE6C")
VELLUM_ASF_GUID(FileProperties, "8CABDCA1-A947-11CF-8EE4-00C00C205365")
VELLUM_ASF_GUID(StreamProperties, "B7DC0791-A9B7-11CF-8EE6-00C00C205365")
VELLUM_ASF_GUID(AudioMedia, "F8699E40-5B4D-11CF-A8FD-00805F5C442B")
VELLUM_ASF_GUID(CodecList, "86D15240-311D-11D0-A3A4-00A0C90348F6")
VELLUM_ASF_GUID(ContentDescription, "75B22633-668E-11CF-A6D9-00AA0062CE6C")
VELLUM_ASF_GUID(ExtendedContent, "D2D0A440-E307-11D2-97F0-00A0C95EA850")
VELLUM_ASF_GUID(HeaderExtension, "5FBF03B5-A92E-11CF-8EE3-00C00C205365")
VELLUM_ASF_GUID(HeaderExtensionReserved, "ABD3D211-A9BA-11CF-8EE6-00C00C205365")
VELLUM_ASF_GUID(Metadata, "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA")
VELLUM_ASF_GUID(MetadataLibrary, "44231C94-9498-49D1-A141-1D134E457054")
VELLUM_ASF_GUID(Padding, "1806D474-CADF-4509-A4BA-9AABCB96AAE8")

#undef VELLUM_ASF_GUID
