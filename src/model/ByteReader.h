#pragma once
// Bounds-checked reading and writing of binary data. Every parser goes through these
// classes: a read past the end never touches memory outside the buffer; it returns zero
// bytes and clears ok(), which stays cleared, so a parser can read a whole header and
// check once.

#include <QByteArray>
#include <cstdint>
#include <cstring>

class TByteReader {
public:
    TByteReader() = default;
    explicit TByteReader(const QByteArray& data) : fData(data) {}
    TByteReader(const QByteArray& data, qsizetype start, qsizetype length) : fData(data) {
        if (start < 0 || length < 0 || start > data.size() || length > data.size() - start) {
            fOk = false;
            fEnd = 0;
            return;
        }
        fPos = start;
        fEnd = start + length;
    }

    bool ok() const { return fOk; }
    qsizetype pos() const { return fPos; }
    qsizetype size() const { return effectiveEnd(); }
    qsizetype remaining() const { return effectiveEnd() - fPos; }
    bool atEnd() const { return fPos >= effectiveEnd(); }
    bool has(qsizetype n) const { return n >= 0 && n <= remaining(); }

    // Moves to an absolute position inside the readable range; false (and !ok) when outside.
    bool seek(qsizetype p) {
        if (p < 0 || p > effectiveEnd()) return fail();
        fPos = p;
        return true;
    }
    bool skip(qsizetype n) {
        if (!has(n)) return fail();
        fPos += n;
        return true;
    }

    // Reads go through constData(): indexing a shared QByteArray non-const would copy it.
    quint8 u8() { return has(1) ? static_cast<quint8>(fData.constData()[fPos++]) : failZero(); }
    quint16 u16be() { return static_cast<quint16>(uint(be(2))); }
    quint16 u16le() { return static_cast<quint16>(uint(le(2))); }
    quint32 u24be() { return quint32(be(3)); }
    quint32 u24le() { return quint32(le(3)); }
    quint32 u32be() { return quint32(be(4)); }
    quint32 u32le() { return quint32(le(4)); }
    quint64 u48le() { return le(6); }
    quint64 u64be() { return be(8); }
    quint64 u64le() { return le(8); }
    // Four bytes of a 28-bit synchsafe integer (7 bits per byte).
    quint32 synchsafe32() {
        const quint64 v = be(4);
        return quint32(((v >> 3) & 0x0FE00000u) | ((v >> 2) & 0x001FC000u) | ((v >> 1) & 0x00003F80u) |
                       (v & 0x7Fu));
    }

    // Copies n bytes; returns an empty array (and clears ok()) when fewer remain.
    QByteArray bytes(qsizetype n) {
        if (!has(n)) {
            fail();
            return {};
        }
        QByteArray r = fData.mid(fPos, n);
        fPos += n;
        return r;
    }
    // The bytes up to (not including) the next zero byte, which is consumed; the rest of
    // the range when there is none.
    QByteArray zstring() {
        qsizetype e = fPos;
        const qsizetype end = effectiveEnd();
        while (e < end && fData.constData()[e] != '\0') ++e;
        QByteArray r = fData.mid(fPos, e - fPos);
        fPos = e < end ? e + 1 : end;
        return r;
    }
    // Compares the next bytes with a signature without consuming them.
    bool peekIs(const char* sig) const {
        const qsizetype n = qsizetype(std::strlen(sig));
        return has(n) && std::memcmp(fData.constData() + fPos, sig, size_t(n)) == 0;
    }
    const QByteArray& data() const { return fData; }

private:
    qsizetype effectiveEnd() const { return fEnd < 0 ? fData.size() : fEnd; }
    bool fail() {
        fOk = false;
        return false;
    }
    quint8 failZero() {
        fOk = false;
        return 0;
    }
    quint64 be(int n) {
        if (!has(n)) return failZero();
        quint64 v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<quint8>(fData.constData()[fPos + i]);
        fPos += n;
        return v;
    }
    quint64 le(int n) {
        if (!has(n)) return failZero();
        quint64 v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<quint8>(fData.constData()[fPos + i]);
        fPos += n;
        return v;
    }

    QByteArray fData;
    qsizetype fPos = 0;
    qsizetype fEnd = -1;
    bool fOk = true;
};

class TByteWriter {
public:
    QByteArray& data() { return fData; }
    const QByteArray& data() const { return fData; }
    qsizetype size() const { return fData.size(); }

    void u8(quint8 v) { fData.append(char(v)); }
    void u16be(quint16 v) { be(v, 2); }
    void u16le(quint16 v) { le(v, 2); }
    void u24be(quint32 v) { be(v, 3); }
    void u32be(quint32 v) { be(v, 4); }
    void u32le(quint32 v) { le(v, 4); }
    void u64be(quint64 v) { be(v, 8); }
    void u64le(quint64 v) { le(v, 8); }
    void synchsafe32(quint32 v) {
        u8(quint8((v >> 21) & 0x7F));
        u8(quint8((v >> 14) & 0x7F));
        u8(quint8((v >> 7) & 0x7F));
        u8(quint8(v & 0x7F));
    }
    void bytes(const QByteArray& b) { fData.append(b); }
    void bytes(const char* s) { fData.append(s); }
    void zeros(qsizetype n) { fData.append(n, '\0'); }
    // Overwrites a big-endian 32-bit value at an earlier position (sizes patched afterwards).
    void patchU32be(qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) fData[at + i] = char((v >> (8 * (3 - i))) & 0xFF);
    }
    void patchU32le(qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) fData[at + i] = char((v >> (8 * i)) & 0xFF);
    }

private:
    void be(quint64 v, int n) {
        for (int i = n - 1; i >= 0; --i) fData.append(char((v >> (8 * i)) & 0xFF));
    }
    void le(quint64 v, int n) {
        for (int i = 0; i < n; ++i) fData.append(char((v >> (8 * i)) & 0xFF));
    }
    QByteArray fData;
};
