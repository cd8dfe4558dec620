/*
 * Implements EnvGuard and shippedData, whose folder comes from the build-time macro
 * VELLUM_DATA_DIR.
 */
#include "AppTestSupport.h"

EnvGuard::EnvGuard(const char* name, const QString& value)
    : fName(name), fOld(qgetenv(name)), fHadOld(qEnvironmentVariableIsSet(name)) {
    // Only null removes; an empty but non-null string sets an empty value.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

EnvGuard::~EnvGuard() {
    if (fHadOld)
        qputenv(fName.constData(), fOld);
    else
        qunsetenv(fName.constData());
}

QString shippedData(const QString& name) {
    return QStringLiteral(VELLUM_DATA_DIR "/") + name;
}
