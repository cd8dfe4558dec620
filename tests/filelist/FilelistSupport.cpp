/*
 * Builds read, non-placeholder records in memory for the file list tests, and reports whether the
 * process runs with an effective user ID of 0.
 */
#include "FilelistSupport.h"

#include <unistd.h>

namespace filelisttest {

TMetaData record(const QString& path, std::initializer_list<std::pair<const char*, QString>> fields) {
    TMetaData r;
    r.Name = path;
    r.Placeholder = false;
    for (const auto& [key, value] : fields) r.SetField(QLatin1String(key), value);
    return r;
}

bool runningAsRoot() {
    return geteuid() == 0;
}

} // namespace filelisttest
