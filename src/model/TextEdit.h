#pragma once
// Text replacement and case changes used by templates, scripts and the record's readers.

#include <QString>

// Throws std::runtime_error("W_ReplaceChars error!") when the two sets differ in length.
void W_ReplaceChars(QString& text, const QString& from, const QString& to);
QString ReplaceText(const QString& text, const QString& search, const QString& replacement, bool wholeWords,
                    bool caseSensitive);
int CountChar(const QString& text, QChar c);
QString ExtractWord(int n, const QString& text, const QString& delimiters);
void TitleCase(QString& text);
void SentenceCase(QString& text);
