/*
 * Decodes raw bytes into lines. A byte-order mark picks UTF-8 or UTF-16; without one, NUL bytes
 * refuse the input, strict UTF-8 is tried, and failing that the ANSI code page is used on the
 * whole text or line by line. The decoded text is checked for NUL characters and then split by
 * SplitLines. ReadTextLines reads the file through ReadInputFile and hands its bytes to
 * DecodeTextLines.
 */
#include "processing/TextLines.h"

#include "model/CodePages.h"
#include "model/InputFile.h"
#include "model/NativeName.h"

#include <QStringDecoder>
#include <cerrno>

namespace {
QStringList SplitLines(const QString& text) {
    QString t = text;
    // "\r\n" becomes "\n" before any lone "\r" is replaced, otherwise it would count as two line
    // ends with an empty line between. Example: "a\r\nb\n" gives "a" and "b"; empty text gives no
    // lines.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // A final line end does not start another line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

bool DecodeStrict(QStringConverter::Encoding encoding, const QByteArray& bytes, QString& out) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    out = decoder.decode(bytes);
    // Stateless decoding reports an invalid sequence through hasError; out holds the decoded text
    // either way.
    return !decoder.hasError();
}
} // namespace

TTextLines DecodeTextLines(const QByteArray& bytes, TLineDecoding decoding) {
    TTextLines result;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        DecodeStrict(QStringConverter::Utf8, bytes.mid(3), text);
        result.Encoding = QStringLiteral("UTF-8 with BOM");
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        DecodeStrict(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, bytes.mid(2), text);
        result.Encoding = little ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE");
    } else if (bytes.contains('\0')) {
        result.Problem = QStringLiteral("not a text file (it holds NUL bytes)");
        return result;
    } else if (DecodeStrict(QStringConverter::Utf8, bytes, text)) {
        result.Encoding = QStringLiteral("UTF-8");
    } else if (decoding == TLineDecoding::EachLine) {
        // Line ends are the same bytes in both, so the lines can be told apart first.
        text.clear();
        qsizetype start = 0;
        // The <= runs once more after a final line end to take the last, possibly empty, piece.
        // Each line-end byte is copied, so SplitLines still sees "\r\n"; for example "a\r\nb" is
        // rebuilt as "a", '\r', "", '\n', "b".
        while (start <= bytes.size()) {
            qsizetype end = start;
            while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
            const QByteArray line = bytes.mid(start, end - start);
            QString decoded;
            if (!DecodeStrict(QStringConverter::Utf8, line, decoded)) decoded = DecodeAnsi(line);
            text += decoded;
            if (end < bytes.size()) text += QChar(QLatin1Char(bytes[end]));
            start = end + 1;
        }
        result.Encoding = QStringLiteral("UTF-8 and %1 by line").arg(CodePageName(AnsiCodePage()));
    } else {
        text = DecodeAnsi(bytes);
        result.Encoding = CodePageName(AnsiCodePage());
    }
    if (text.contains(QChar(0))) {
        result.Problem = QStringLiteral("not a text file (it holds NUL characters)");
        return result;
    }
    result.Lines = SplitLines(text);
    return result;
}

TTextLines ReadTextLines(const QString& path, qint64 maxBytes, TLineDecoding decoding) {
    const TInputFile input = ReadInputFile(path, maxBytes);
    if (!input.Ok()) {
        TTextLines result;
        // EINVAL and EFBIG problems are passed on as they are; any other error gets the "cannot
        // open" prefix.
        result.Problem = input.Error == EINVAL || input.Error == EFBIG
                             ? input.Problem
                             : QStringLiteral("cannot open: %1").arg(input.Problem);
        return result;
    }
    return DecodeTextLines(input.Bytes, decoding);
}
