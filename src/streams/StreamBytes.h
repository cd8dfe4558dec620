#pragma once
// Small helpers the stream parsers share: bounded reads at an absolute offset and the
// rounding of derived figures, which must never divide by zero or overflow on garbage.

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace streambytes {

// Up to maxBytes bytes at offset (fewer near the end of the device, none when the offset
// lies outside it). Never allocates more than the device holds.
QByteArray ReadAt(QIODevice& stream, qint64 offset, qint64 maxBytes);

// Sequential reads through a window of the device, for walks over many small headers
// (one device read per window instead of one per header).
class TWindowReader {
public:
    explicit TWindowReader(QIODevice& stream, qint64 window = 64 * 1024);
    // Up to n bytes at offset, as ReadAt; n must not exceed the window.
    QByteArray Get(qint64 offset, qint64 n);

private:
    QIODevice& fStream;
    qint64 fWindow;
    qint64 fSize;
    qint64 fOffset = -1;
    QByteArray fData;
};

// Rounds a non-negative figure to an integer, clamping NaN, negatives and values beyond
// what any real file gives to a safe range.
qint64 RoundClamp(double value);

// numerator / denominator rounded, 0 when the denominator is not positive.
qint64 RoundDiv(double numerator, double denominator);

} // namespace streambytes
