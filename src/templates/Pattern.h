#pragma once
// Patterns: the inverse of templates. A pattern such as "%artist% - %title%" cuts a source
// text (a file name, a line of a text file) at its literal separators, and each piece becomes
// the value of the field its placeholder names.
//
// - Each value ends at the first occurrence of the literal text that follows its placeholder;
//   the last placeholder takes the whole remainder. Values are trimmed.
// - "<Disc %disc%>" is a text-flow section: the source holds only the placeholder's part, and
//   the section's text around it is added to the value found ("2" gives "Disc 2").
// - At most 32 placeholders are read and 31 values taken.
//
// A pattern is parsed once (TPattern); matching it is then independent of everything but the
// source, and TPattern is immutable: several threads may match with one instance.

#include "model/MetaData.h"

#include <QList>
#include <QString>
#include <array>
#include <vector>

struct TMatchedValue {
    QString Name; // the placeholder without its '%' signs, in the pattern's letter case
    QString Value;
};

class TPattern {
public:
    static constexpr int kMaxPlaceholders = 32;
    static constexpr int kMaxValues = 31;

    TPattern() = default;
    explicit TPattern(const QString& pattern);

    const QString& Text() const { return fText; }

    // The values found in the source, in placeholder order; placeholders that found nothing
    // are left out, a repeated placeholder appears once per value.
    QList<TMatchedValue> Match(QStringView source) const;
    // Stores what Match finds in the record: a field that already has a value gets the new
    // one appended (with a space between when joinWithSpace). A field new to the record is
    // created under the pattern's spelling.
    void MatchInto(QStringView source, TMetaData& record, bool joinWithSpace) const;

private:
    // The matching, worked out from the pattern alone: for each placeholder in turn, the text
    // to skip in the source before its value (Lead) and the text that ends it (Separator).
    struct TStep {
        QString Lead;
        QString Separator;
        bool Last = false;
    };
    QString fText;
    QStringList fNames; // placeholders in pattern order, without '%'
    std::vector<TStep> fSteps;
    std::array<QString, kMaxPlaceholders> fPrefix; // text-flow text before and after a value
    std::array<QString, kMaxPlaceholders> fSuffix;
};

// Parses and matches in one call; parse once with TPattern to match many sources.
void MatchPattern(const QString& source, const QString& pattern, TMetaData& record, bool joinWithSpace);

// The number of placeholders in pattern once every occurrence of rest is deleted from it
// (any letter case): its '%' signs counted, halved.
int PlaceholdersBefore(const QString& rest, const QString& pattern);
