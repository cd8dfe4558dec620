#include "model/NameCompare.h"

#include <QLocale>

QCollator& NameCollator() {
    thread_local QCollator collator;
    thread_local QString localeName;
    QLocale locale;
    // The C locale would compare code points (accented letters after z); names are
    // meant for people, so use the language-neutral order there.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    if (localeName != locale.name() || collator.caseSensitivity() != Qt::CaseInsensitive) {
        collator = QCollator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(false);
        localeName = locale.name();
    }
    return collator;
}

int CompareNames(const QString& a, const QString& b, bool natural) {
    QCollator& collator = NameCollator();
    if (natural)
        return CompareNatural(a, b, [&](QStringView x, QStringView y) { return collator.compare(x, y); });
    const int c = collator.compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
