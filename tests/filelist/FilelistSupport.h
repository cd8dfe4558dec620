#pragma once
// Helpers of the file list tests: an application object for signals and threads, and
// records built in memory.

#include "common/TestUtil.h"
#include "model/MetaData.h"

#include <QString>
#include <initializer_list>
#include <utility>

namespace filelisttest {

// A QCoreApplication for the whole test program (created on first use).
inline void ensureApp() {
    testutil::ensureCoreApp();
}

// A read record (not a placeholder) with a path and the given fields.
TMetaData record(const QString& path, std::initializer_list<std::pair<const char*, QString>> fields = {});

// True when the tests run with root's rights, which ignore folder permissions.
bool runningAsRoot();

} // namespace filelisttest
