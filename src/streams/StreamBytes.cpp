/*
 * ReadAt does one bounded seek and read, TWindowReader keeps one window of ReadAt data for nearby
 * reads, and RoundClamp and RoundDiv turn derived figures into integers.
 */
#include "streams/StreamBytes.h"

#include <QIODevice>
#include <cmath>

namespace streambytes {

QByteArray ReadAt(QIODevice& stream, qint64 offset, qint64 maxBytes) {
    if (offset < 0 || maxBytes <= 0) return {};
    const qint64 size = stream.size();
    if (offset >= size) return {};
    const qint64 n = qMin(maxBytes, size - offset);
    // A failed seek gives an empty array; a short read returns what was read.
    if (!stream.seek(offset)) return {};
    QByteArray data = stream.read(n);
    return data;
}

TWindowReader::TWindowReader(QIODevice& stream, qint64 window)
    : fStream(stream), fWindow(window), fSize(stream.size()) {}

QByteArray TWindowReader::Get(qint64 offset, qint64 n) {
    if (offset < 0 || n <= 0 || offset >= fSize) return {};
    n = qMin(n, fWindow);
    const qint64 wanted = qMin(n, fSize - offset);
    // The cache is refilled, starting at offset, whenever the wanted bytes do not all lie inside
    // it.
    if (fOffset < 0 || offset < fOffset || offset + wanted > fOffset + fData.size()) {
        fData = ReadAt(fStream, offset, fWindow);
        fOffset = offset;
    }
    return fData.mid(offset - fOffset, n);
}

qint64 RoundClamp(double value) {
    // 2^53: beyond it a double no longer holds every integer, and no duration or rate
    // read from a real file comes anywhere near it.
    constexpr double kMax = 9007199254740992.0;
    // Written as !(value > 0) so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0)) return 0;
    if (value >= kMax) return qint64(kMax);
    return qint64(std::llround(value));
}

qint64 RoundDiv(double numerator, double denominator) {
    if (!(denominator > 0)) return 0;
    return RoundClamp(numerator / denominator);
}

} // namespace streambytes
