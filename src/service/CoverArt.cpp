/*
 * Turns embedded picture bytes into images and back, under one process-wide set of cover options
 * guarded by a mutex. DecodePicture is the only decoding step. LoadPicture builds on it to produce
 * the info text, optionally keep the bytes in an editor picture, and pass the image to FitBitmap.
 * ReencodeCover runs LoadPicture in crop mode with the box from CoverTargetSize, then writes JPEG
 * back into the picture, replacing its bytes and MIME only on success.
 */
#include "service/CoverArt.h"

#include "model/DisplayFormat.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>

namespace {
// Guards gOptions. Readers get a copy, so a later SetCoverOptions does not alter options a caller
// already holds.
QMutex gOptionsLock;
TCoverOptions gOptions;

// Near-white background of letterboxed pictures.
const QColor kBackground(251, 252, 253);

// An unknown or empty MIME gives an empty hint, which leaves the format wholly to content
// detection.
QByteArray formatHint(const QString& mime) {
    const QString m = mime.toLower();
    if (m == QLatin1String("image/jpeg") || m == QLatin1String("image/jpg") ||
        m == QLatin1String("image/pjpeg"))
        return "jpeg";
    if (m == QLatin1String("image/gif")) return "gif";
    if (m == QLatin1String("image/bmp")) return "bmp";
    if (m == QLatin1String("image/png")) return "png";
    return {};
}

QString formatText(const QByteArray& format) {
    if (format == "jpeg" || format == "jpg") return QStringLiteral("JPEG");
    if (format == "gif") return QStringLiteral("GIF");
    if (format == "bmp") return QStringLiteral("Bitmap");
    if (format == "png") return QStringLiteral("PNG");
    // Other formats are shown upper-cased, e.g. "webp" becomes "WEBP".
    return QString::fromLatin1(format).toUpper();
}

int sizeFromText(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Empty, non-numeric, zero or negative text all fall back to 600, while " 450 " gives 450.
    return ok && v > 0 ? v : 600;
}
} // namespace

TCoverOptions CoverOptions() {
    QMutexLocker lock(&gOptionsLock);
    return gOptions;
}

void SetCoverOptions(const TCoverOptions& options) {
    QMutexLocker lock(&gOptionsLock);
    gOptions = options;
}

QSize CoverTargetSize(const TCoverOptions& options) {
    switch (options.mode) {
    case 1:
        return {200, 200};
    case 2:
        return {300, 300};
    case 3:
        return {400, 400};
    case 4:
        return {500, 500};
    case 5:
        return {sizeFromText(options.width), sizeFromText(options.height)};
    // Mode 0, mode 6 and any unknown mode give 0x0, which FitBitmap reads as the picture's own
    // size.
    default:
        return {0, 0};
    }
}

QImage DecodePicture(const QByteArray& data, const QString& mime, QString* formatName) {
    if (data.size() < kMinPictureBytes) return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formatHint(mime));
    // A mislabelled picture (PNG bytes said to be JPEG) still decodes.
    reader.setDecideFormatFromContent(true);
    // Refuse absurd dimensions instead of allocating gigabytes for a damaged header.
    static const bool limited = [] {
        // The limit is in megabytes and applies to every QImageReader in the process. The static
        // initializer sets it on the first decode only.
        QImageReader::setAllocationLimit(256);
        return true;
    }();
    Q_UNUSED(limited);
    const QImage image = reader.read();
    if (image.isNull()) return {};
    if (formatName) *formatName = formatText(reader.format());
    return image.convertToFormat(QImage::Format_ARGB32);
}

QString PictureInfoText(const QByteArray& data, const QString& mime) {
    QString format;
    const QImage image = DecodePicture(data, mime, &format);
    if (image.isNull()) format = QStringLiteral("Corrupted data or unknown format. ");
    return QStringLiteral("%1\n%2x%3\n%4")
        .arg(format, QString::number(image.width()), QString::number(image.height()),
             FormatSize(data.size()));
}

QImage FitBitmap(const QImage& source, QSize box, bool crop) {
    if (source.isNull()) return {};
    const QSize canvas = box.width() == 0 ? source.size() : box;
    if (canvas.isEmpty()) return {};
    const qint64 sw = source.width(), sh = source.height();
    const qint64 cw = canvas.width(), ch = canvas.height();
    QRect fit;
    // The aspect ratios are compared by cross-multiplying, and qint64 keeps the products from
    // overflowing. For 800x400 into 300x300, 240000 >= 120000, so the height is 300*400/800 = 150
    // and the picture sits at y 75.
    if (sw * ch >= cw * sh) {
        const int h = int(cw * sh / sw);
        fit = QRect(0, int((ch - h) / 2), int(cw), h);
    } else {
        const int w = int(ch * sw / sh);
        fit = QRect(int((cw - w) / 2), 0, w, int(ch));
    }
    // A very thin source can round one side down to 0, and one pixel keeps scaled() from returning
    // a null image.
    if (fit.width() < 1) fit.setWidth(1);
    if (fit.height() < 1) fit.setHeight(1);
    const QImage scaled = source.scaled(fit.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Crop skips the canvas, so the 800x400 example yields a 300x150 image.
    if (crop) return scaled.convertToFormat(QImage::Format_RGB32);
    QImage result(canvas, QImage::Format_RGB32);
    result.fill(kBackground);
    QPainter painter(&result);
    painter.drawImage(fit.topLeft(), scaled);
    painter.end();
    return result;
}

QImage LoadPicture(const QByteArray& data, const QString& mime, QSize box, QString* info,
                   TEmbeddedArt* editorPicture, bool crop) {
    if (data.size() < kMinPictureBytes) return {};
    QString format;
    const QImage image = DecodePicture(data, mime, &format);
    if (info) {
        if (image.isNull()) format = QStringLiteral("Corrupted data or unknown format. ");
        *info = QStringLiteral("%1\n%2x%3\n%4")
                    .arg(format, QString::number(image.width()), QString::number(image.height()),
                         FormatSize(data.size()));
    }
    if (image.isNull()) return {};
    // Only a decodable picture reaches here, so on failure the editor picture is left untouched.
    if (editorPicture) {
        editorPicture->Clean();
        editorPicture->PData = data;
        editorPicture->MIME = mime;
    }
    return FitBitmap(image, box, crop);
}

bool ReencodeCover(TEmbeddedArt& art, const TCoverOptions& options) {
    if (options.mode == 0) return true;
    // Crop mode makes the JPEG take the fitted size without letterbox bands, and a 0x0 box keeps
    // the source's size.
    const QImage fitted = LoadPicture(art.PData, art.MIME, CoverTargetSize(options), nullptr, nullptr, true);
    if (fitted.isNull()) return false;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Quality outside 1..100 is clamped, e.g. 0 becomes 1.
    writer.setQuality(qBound(1, options.quality, 100));
    // A fresh image carries none of the source's text keys into the new file.
    QImage clean(fitted.size(), QImage::Format_RGB32);
    clean.fill(Qt::white);
    {
        QPainter painter(&clean);
        painter.drawImage(0, 0, fitted);
    }
    // Returning here leaves art with its old bytes and MIME.
    if (!writer.write(clean) || jpeg.isEmpty()) return false;
    art.PData = jpeg;
    art.MIME = QStringLiteral("image/jpeg");
    return true;
}

bool ReencodeCover(TEmbeddedArt& art) {
    return ReencodeCover(art, CoverOptions());
}

void ReencodePictures(TMetaData& record) {
    // Taking one snapshot makes every picture of the record use the same options.
    const TCoverOptions options = CoverOptions();
    if (options.mode == 0 || record.Pictures.isEmpty()) return;
    // The results are ignored, so a picture that fails stays as it was and the rest are still
    // processed.
    for (TEmbeddedArt& art : record.Pictures) ReencodeCover(art, options);
}
