#pragma once
// 8-bit code pages: Windows code page numbers mapped to ICU converters, and the "ANSI" code
// page setting that 8-bit tag texts use.

#include <QByteArray>
#include <QString>

// Windows code page numbers (1252, 1251, 866, 932, 65001, ...) mapped to ICU converter names.
QString CodePageName(int codePage);
QString DecodeCodePage(const QByteArray& text, int codePage);
QByteArray EncodeCodePage(const QString& text, int codePage);

// The code page 8-bit tag texts (ID3v1 and others) use; a setting, default 1252.
int AnsiCodePage();
void SetAnsiCodePage(int codePage);
inline QString DecodeAnsi(const QByteArray& text) {
    return DecodeCodePage(text, AnsiCodePage());
}
inline QByteArray EncodeAnsi(const QString& text) {
    return EncodeCodePage(text, AnsiCodePage());
}
