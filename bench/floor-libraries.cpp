// For the audit-session path's floor with the program's start-up
// (bench/audit-floor.cpp): the two libraries the program loads, named by
// their paths as the build tree's program names them, each called once as
// the process starts, so that the loader maps, relocates and binds them
// as it does for rovandel.
#include "platform.h"

namespace {

struct CallBoth {
    CallBoth()
    {
        WTSFreeMemory(nullptr);
        (void)GetLastError();
    }
} callBoth;

} // namespace
