#pragma once
// The GUIDs of the ASF objects this program reads and writes, as the file stores them.

#include <QByteArray>

class TAsfGuid {
public:
    // A GUID in its text form ("75B22630-668E-11CF-A6D9-00AA0062CE6C") as the 16 bytes a file
    // holds: the first three groups little-endian, the last two as written.
    static QByteArray FromText(const char* text);

    static const QByteArray& Header();
    static const QByteArray& Data();
    static const QByteArray& FileProperties();
    static const QByteArray& StreamProperties();
    static const QByteArray& AudioMedia();
    static const QByteArray& CodecList();
    static const QByteArray& ContentDescription();
    static const QByteArray& ExtendedContent();
    static const QByteArray& HeaderExtension();
    static const QByteArray& HeaderExtensionReserved();
    static const QByteArray& Metadata();
    static const QByteArray& MetadataLibrary();
    static const QByteArray& Padding();
};
