#pragma once
// The content of the ID3v2 frames that hold text, URLs, ratings and pictures: decoded for
// reading, encoded for writing. The layout follows from the frame ID.

#include "model/MetaData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

enum class TId3v2Encoding : quint8 { Ansi = 0, Utf16 = 1, Utf16Be = 2, Utf8 = 3 };

enum class TId3v2Layout {
    Text,     // T*** but TXXX: encoding, values
    UserText, // TXXX: encoding, description, values
    Comment,  // COMM, USLT: encoding, language, description, values
    Url,      // W*** but WXXX: the URL
    UserUrl,  // WXXX: encoding, description, URL
    Rating,   // POPM: e-mail address, rating, play counter
    Flag,     // PCST: four bytes, the last one the flag
    Picture,  // APIC
    Binary,   // anything else, not decoded
};

struct TId3v2FrameBody {
    TId3v2Encoding Encoding = TId3v2Encoding::Ansi;
    QByteArray Language; // Comment: three letters
    QString Description; // UserText, Comment, UserUrl; Rating: the e-mail address
    QStringList Values;  // the texts as stored (null-separated values apart); the URL; the
                         // rating or flag as a number
    QByteArray Counter;  // Rating: the play counter after the rating byte

    static TId3v2Layout LayoutOf(const QByteArray& id);
    // Nothing when the content does not hold the layout (too short, an unknown encoding).
    static std::optional<TId3v2FrameBody> Decode(TId3v2Layout layout, const QByteArray& content);
    QByteArray Encode(TId3v2Layout layout) const;

    // APIC content; nothing when it does not hold a picture's header.
    static std::optional<TEmbeddedArt> DecodePicture(const QByteArray& content);
    static QByteArray EncodePicture(const TEmbeddedArt& art, TId3v2Encoding encoding);
    // Version 2.2 PIC content (a three-letter image format where APIC has a MIME type) as APIC
    // content; empty when it is too short.
    static QByteArray PictureFrom22(const QByteArray& content);

    // The 8-bit code page holds the text without loss.
    static bool FitsAnsi(const QString& text);
};
