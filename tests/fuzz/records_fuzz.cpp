// Fuzzes the login-records reader with any bytes as the records file, of
// any length: every USER_PROCESS record the file holds whole is handed
// out, in order, byte for byte as the file has it, and nothing else; a
// pass that stops early stops at the record it stopped at.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "records.h"

static char path[64];
static int fd = -1;

struct Pass {
    const uint8_t *data;
    std::vector<size_t> offsets; // of the whole USER_PROCESS records
    size_t seen, stopAt;
};

static int Check(const struct utmpx *record, void *context)
{
    Pass *p = (Pass *)context;
    if (p->seen >= p->offsets.size())
        abort(); // a record the file does not hold whole
    if (memcmp(record, p->data + p->offsets[p->seen], sizeof *record) != 0)
        abort(); // not the file's bytes
    return ++p->seen == p->stopAt;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fd = memfd_create("records", 0);
    if (fd < 0)
        abort();
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size)
        abort();
    Pass p = {data, {}, 0, 0};
    for (size_t at = 0; at + sizeof(struct utmpx) <= size; at += sizeof(struct utmpx)) {
        struct utmpx r;
        memcpy(&r, data + at, sizeof r);
        if (r.ut_type == USER_PROCESS)
            p.offsets.push_back(at);
    }

    struct RecordFile file;
    struct RecordStamp stamp;
    if (OpenRecords(path, &file, &stamp) != RECORDS_OK || RecordCount(&file) !=
        size / sizeof(struct utmpx))
        abort();
    // A whole pass, then one that stops at a record the input picks.
    if (ScanRecords(&file, Check, &p) != SCAN_DONE || p.seen != p.offsets.size())
        abort();
    p.seen = 0;
    p.stopAt = size > 0 ? data[0] % (p.offsets.size() + 1) : 0;
    int status = ScanRecords(&file, Check, &p);
    if (p.stopAt > 0 ? status != SCAN_STOPPED || p.seen != p.stopAt : status != SCAN_DONE)
        abort();
    CloseRecords(&file);
    return 0;
}
