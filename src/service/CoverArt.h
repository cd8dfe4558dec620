#pragma once
// Decoding, scaling and re-encoding of embedded pictures. Pictures travel as undecoded
// bytes (TEmbeddedArt); only this unit turns them into images and back.

#include "model/MetaData.h"

#include <QImage>
#include <QSize>
#include <QString>

// The cover processing settings: mode 0 none, 1..4 200..500 square, 5 custom size,
// 6 recompress at the picture's own size; JPEG quality for modes 1..6.
struct TCoverOptions {
    int mode = 0;
    QString width = QStringLiteral("600");
    QString height = QStringLiteral("600");
    int quality = 70;
};
TCoverOptions CoverOptions();
void SetCoverOptions(const TCoverOptions& options);
inline int CoverMode() {
    return CoverOptions().mode;
}

// The target box of a mode: 0x0 for none and recompress; a size text that is not a number
// counts as 600.
QSize CoverTargetSize(const TCoverOptions& options);

// Pictures of this size or smaller are not decoded or shown.
constexpr qsizetype kMinPictureBytes = 64;

// Decodes picture bytes; the MIME type is a hint, the content decides. Null on failure.
// formatName receives "JPEG", "GIF", "Bitmap" or "PNG".
QImage DecodePicture(const QByteArray& data, const QString& mime, QString* formatName = nullptr);

// "JPEG\n600x400\n12 KB" or, when decoding fails, "Corrupted data or unknown format. \n0x0\n...".
QString PictureInfoText(const QByteArray& data, const QString& mime);

// Scales a picture into a box keeping its aspect ratio. A box of width 0 is the source's own
// size. Without crop the result has the box size with the picture letterboxed on a
// near-white background; with crop the result is just the fitted picture.
QImage FitBitmap(const QImage& source, QSize box, bool crop);

// Decodes, builds the info text, and fits the picture into the box. With editorPicture the
// bytes and MIME are kept there (it is cleaned first). Returns a null image (info still set)
// for pictures that are too small or cannot be decoded; the editor picture is then unchanged.
QImage LoadPicture(const QByteArray& data, const QString& mime, QSize box, QString* info,
                   TEmbeddedArt* editorPicture = nullptr, bool crop = false);

// Re-encodes one picture as JPEG at the configured size and quality. A picture that cannot
// be decoded keeps its bytes and MIME; false then.
bool ReencodeCover(TEmbeddedArt& art, const TCoverOptions& options);
bool ReencodeCover(TEmbeddedArt& art);
// Every picture of the record, when it has pictures and the mode is not 0.
void ReencodePictures(TMetaData& record);
