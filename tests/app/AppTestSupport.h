#pragma once
// Small helpers for the application shell tests.

#include <QByteArray>
#include <QString>

// Sets (or, with a null value, removes) an environment variable for the scope.
class EnvGuard {
public:
    EnvGuard(const char* name, const QString& value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    QByteArray fName;
    QByteArray fOld;
    bool fHadOld;
};

// The shipped data folder of the source tree.
QString shippedData(const QString& name);
