#include "app/MemoryLimits.h"

#include <QtGlobal>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
constexpr int kArenas = 4;
}

void LimitAllocatorArenas() {
#ifdef __GLIBC__
    // MALLOC_ARENA_MAX in the environment still decides when the user set it.
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, kArenas);
#endif
}
