/*
 * Checks the cover-art helpers: the box size taken from cover options, re-encoding an embedded
 * picture to JPEG, loading a picture for display, and fitting a bitmap into a box. The helpers
 * above the tests build pictures in memory. gradient draws an image with a text key, encode turns
 * it into bytes of a chosen format, picture wraps those bytes with a fixed type and description,
 * and jpegSize reads back the dimensions. One test changes the process-wide cover options and puts
 * the defaults back at its end.
 */
#include "service/CoverArt.h"

#include "common/TestUtil.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Red grows with x and green with y. The Comment key is what the re-encode test looks for in the
// output bytes.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    image.setText(QStringLiteral("Comment"), QStringLiteral("secret location"));
    return image;
}

// Forces the jpeg reader, so bytes in any other format give an invalid QSize.
QSize jpegSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "jpeg");
    return reader.size();
}

TEmbeddedArt picture(const QByteArray& data, const QString& mime) {
    TEmbeddedArt art;
    art.PData = data;
    art.MIME = mime;
    art.PType = 3;
    art.Description = QStringLiteral("front");
    return art;
}
} // namespace

// Modes 1 to 4 give squares of 200 to 500. Mode 5 reads the text fields and puts 600 for one that
// is empty, not a number or negative, so abc by 480 gives 600 by 480. Modes 0 and 6 give an empty
// box whatever the fields say.
TEST(CoverArt, TargetSizes) {
    struct Case {
        int mode;
        QString w, h;
        QSize expected;
    } cases[] = {
        {0, "600", "600", {0, 0}},     {1, "", "", {200, 200}},   {2, "", "", {300, 300}},
        {3, "", "", {400, 400}},       {4, "", "", {500, 500}},   {5, "640", "480", {640, 480}},
        {5, "abc", "480", {600, 480}}, {5, "-3", "", {600, 600}}, {6, "", "", {0, 0}},
    };
    for (const Case& c : cases) {
        TCoverOptions o;
        o.mode = c.mode;
        o.width = c.w;
        o.height = c.h;
        EXPECT_EQ(CoverTargetSize(o), c.expected) << c.mode << " " << c.w.toStdString();
    }
}

// The picture is scaled to fit the box whole. 600 by 400 into 300 gives 300 by 200, and 400 by 800
// into 200 gives 100 by 200. Mode 5 with empty fields uses 600, so 640 by 480 becomes 600 by 450.
// Mode 6 leaves the size as it is.
TEST(CoverArt, ReencodeScalesIntoTheBoxKeepingAspect) {
    struct Case {
        int mode;
        QSize source;
        const char* format;
        QString mime;
        QSize expected;
    } cases[] = {
        {2, {600, 400}, "png", "image/png", {300, 200}},
        {2, {100, 100}, "jpeg", "image/jpeg", {300, 300}}, // scaled up too
        {1, {400, 800}, "bmp", "image/bmp", {100, 200}},
        {6, {1000, 1000}, "png", "image/png", {1000, 1000}},
        {5, {640, 480}, "jpeg", "image/jpeg", {600, 450}},
    };
    for (const Case& c : cases) {
        TCoverOptions o;
        o.mode = c.mode;
        o.quality = 80;
        TEmbeddedArt art = picture(encode(gradient(c.source.width(), c.source.height()), c.format), c.mime);
        ASSERT_TRUE(ReencodeCover(art, o));
        EXPECT_EQ(art.MIME, "image/jpeg");
        EXPECT_EQ(jpegSize(art.PData), c.expected) << c.mode;
        EXPECT_EQ(art.Description, "front");
        EXPECT_EQ(art.PType, 3);
        // The source's text keys do not travel into the new picture.
        EXPECT_FALSE(art.PData.contains("secret location"));
    }
}

// Mode 6 does no scaling, so only the quality differs. Each encode gets its own copy because
// ReencodeCover replaces the bytes in place.
TEST(CoverArt, QualityChangesTheSize) {
    const QByteArray png = encode(gradient(300, 300), "png");
    TCoverOptions o;
    o.mode = 6;
    o.quality = 95;
    TEmbeddedArt high = picture(png, "image/png");
    ASSERT_TRUE(ReencodeCover(high, o));
    o.quality = 10;
    TEmbeddedArt low = picture(png, "image/png");
    ASSERT_TRUE(ReencodeCover(low, o));
    EXPECT_LT(low.PData.size(), high.PData.size());
}

TEST(CoverArt, UndecodablePictureKeepsItsBytes) {
    TCoverOptions o;
    o.mode = 2;
    const QByteArray junk(500, 'x');
    TEmbeddedArt art = picture(junk, "image/jpeg");
    EXPECT_FALSE(ReencodeCover(art, o));
    EXPECT_EQ(art.PData, junk);
    EXPECT_EQ(art.MIME, "image/jpeg");
    // A PNG cut to 63 bytes fails too and is left as it was.
    TEmbeddedArt tiny = picture(encode(gradient(1, 1), "png").left(63), "image/png");
    const QByteArray before = tiny.PData;
    EXPECT_FALSE(ReencodeCover(tiny, o));
    EXPECT_EQ(tiny.PData, before);
}

// ReencodePictures takes its options from the process-wide setting. The default options leave the
// bytes alone, and mode 1 turns the fixture into a 200 by 200 JPEG.
TEST(CoverArt, ReencodePicturesOnlyWhenModeSet) {
    TMetaData md;
    md.Pictures.append(picture(testutil::readFile(testutil::fixturePath("cover.png")), "image/png"));
    const QByteArray original = md.Pictures[0].PData;
    ASSERT_FALSE(original.isEmpty());
    TCoverOptions o;
    SetCoverOptions(o);
    ReencodePictures(md);
    EXPECT_EQ(md.Pictures[0].PData, original);
    o.mode = 1;
    SetCoverOptions(o);
    ReencodePictures(md);
    EXPECT_EQ(md.Pictures[0].MIME, "image/jpeg");
    EXPECT_EQ(jpegSize(md.Pictures[0].PData), QSize(200, 200));
    SetCoverOptions(TCoverOptions{});
}

// LoadPicture fits the image into the box, writes the format and size into info, and copies the
// bytes and MIME into the editor picture. On corrupt data the editor picture keeps what it had.
TEST(CoverArt, LoadPictureInfoAndEditorPicture) {
    const QByteArray jpeg = testutil::readFile(testutil::fixturePath("cover.jpg"));
    ASSERT_GT(jpeg.size(), 64);
    TEmbeddedArt editor = picture("old", "image/png");
    QString info;
    const QImage shown = LoadPicture(jpeg, "image/jpeg", {200, 100}, &info, &editor);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(200, 100)); // letterboxed into the box
    EXPECT_TRUE(info.startsWith("JPEG\n64x64\n")) << info.toStdString();
    EXPECT_EQ(editor.PData, jpeg);
    EXPECT_EQ(editor.MIME, "image/jpeg");
    // Corrupt data: info says so, editor picture unchanged.
    const QImage none = LoadPicture(QByteArray(100, 'z'), "image/png", {200, 100}, &info, &editor);
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(info.startsWith("Corrupted data or unknown format. \n0x0\n")) << info.toStdString();
    EXPECT_EQ(editor.PData, jpeg);
    // Too small to show: nothing at all.
    info.clear();
    EXPECT_TRUE(LoadPicture(jpeg.left(63), "image/jpeg", {200, 100}, &info).isNull());
    EXPECT_TRUE(info.isEmpty());
}

// Not cropped, the 600 by 400 image becomes 300 by 200, centred with bands of 50 rows above and
// below, so row 5 lies in the top band. Cropped, the scaled image comes back alone.
TEST(CoverArt, FitBitmapLetterboxesOnNearWhite) {
    QImage red(600, 400, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QImage boxed = FitBitmap(red, {300, 300}, false);
    ASSERT_EQ(boxed.size(), QSize(300, 300));
    EXPECT_EQ(QColor(boxed.pixel(150, 5)), QColor(251, 252, 253)); // band above
    EXPECT_EQ(QColor(boxed.pixel(150, 150)), QColor(Qt::red));
    const QImage cropped = FitBitmap(red, {300, 300}, true);
    EXPECT_EQ(cropped.size(), QSize(300, 200));
    EXPECT_EQ(FitBitmap(red, {0, 0}, false).size(), QSize(600, 400));
}
