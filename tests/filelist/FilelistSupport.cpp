#include "FilelistSupport.h"

#include <QCoreApplication>
#include <unistd.h>

namespace filelisttest {

void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_filelist";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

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
