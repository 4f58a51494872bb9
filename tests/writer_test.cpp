// The stand-in runtime's text writers: text mode, narrowing, counts and
// the last error they leave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform.h"

namespace {

// Runs body with standard output pointed at a file (or at device) and
// gives back what reached it.  The test's own reports stay out of it,
// since body only records results, checked after standard output is back.
std::string Captured(const std::function<void()> &body, const char *device = nullptr)
{
    char name[] = "/tmp/rovandel-writer-XXXXXX";
    // Text still buffered from before would otherwise be written into the captured file.
    fflush(stdout);
    int saved = dup(1);
    int file = device ? open(device, O_WRONLY) : mkstemp(name);
    dup2(file, 1);
    body();
    // Must run while descriptor 1 still points at the file, or buffered output of body would go to
    // the real standard output.
    fflush(stdout);
    // A failing device leaves the stream's error flag set, which would carry over into later
    // tests.
    clearerr(stdout);
    dup2(saved, 1);
    close(saved);

    std::string text;
    char buf[4096];
    ssize_t n;
    // After dup2 both descriptors share one offset, which the writes have moved to the end.
    lseek(file, 0, SEEK_SET);
    // A device is never read back, so the result is then empty.
    while (!device && (n = read(file, buf, sizeof buf)) > 0)
        text.append(buf, (size_t)n);
    close(file);
    if (!device)
        unlink(name);
    return text;
}

TEST(WidePrint, NarrowsAndTranslatesLineFeeds)
{
    struct {
        const char16_t *text;
        std::string out;
        int result;
    } cases[] = {
        {u"abc", "abc", 3},
        {u"", "", 0},
        {u"a\nb\n", "a\r\nb\r\n", 4},
        {u"\r\n", "\r\r\n", 2},
        {u"\u00e9\u00ff\u0080\u0001", "\xe9\xff\x80\x01", 4},
        {u"ab\u0100cd", "ab", -1},
        {u"\u20ac", "", -1},
        {u"a\n\xd83d\xde00", "a\r\n", -1},
    };
    for (const auto &c : cases) {
        int result = 0;
        std::string out = Captured([&] { result = WidePrint(u"%s", c.text); });
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(result, c.result);
    }
}

TEST(WidePrint, DropsTheRestOfThatWriteOnly)
{
    // The bad character sits once in the format itself and once in an argument. The three calls
    // leave "x", "[a" and "next\r\n", so neither "!" nor "]" appears.
    int r[3];
    std::string out = Captured([&] {
        r[0] = WidePrint(u"x\u0101%s!", u"never");
        r[1] = WidePrint(u"[%s]", u"a\u0400b");
        r[2] = WidePrint(u"next\n");
    });
    EXPECT_EQ(out, "x[anext\r\n");
    EXPECT_EQ(r[0], -1);
    EXPECT_EQ(r[1], -1);
    EXPECT_EQ(r[2], 5);
}

TEST(WidePrint, Conversions)
{
    int r[5];
    std::string out = Captured([&] {
        r[0] = WidePrint(u"%u.%u", 0u, 4294967295u);
        // One above the largest signed int, so a signed conversion would show up as a negative
        // number.
        r[1] = WidePrint(u" %u", 2147483648u);
        r[2] = WidePrint(u" %02x%02x%02x", 0u, 0x2au, 0xffu);
        // The count is 21: 7 for " abcdef", 6 for the space-padded 42, 6 for " 00042" and 2 for "
        // %".
        r[3] = WidePrint(u" %x %5u %05u %%", 0xabcdefu, 42u, 42u);
        r[4] = WidePrint(u" %s", (const char16_t *)nullptr);
    });
    EXPECT_EQ(out, "0.4294967295 2147483648 002aff abcdef    42 00042 % (null)");
    EXPECT_EQ(r[0], 12);
    EXPECT_EQ(r[1], 11);
    EXPECT_EQ(r[2], 7);
    EXPECT_EQ(r[3], 21);
    EXPECT_EQ(r[4], 7);
}

TEST(BytePrint, WritesBytesInTextMode)
{
    int r[3];
    std::string out = Captured([&] {
        r[0] = BytePrint("line\n\n");
        // Bytes above 0x7f pass through unchanged. The result is 2 + 1 + 1 + 1 + 2 + 1 = 8, with
        // the line feed counted once.
        r[1] = BytePrint("%s|%u|%02x\n", "\xe9\xff", 7u, 5u);
        // An unknown conversion returns -1 and writes nothing.
        r[2] = BytePrint("%q");
    });
    EXPECT_EQ(out, "line\r\n\r\n\xe9\xff|7|05\r\n");
    EXPECT_EQ(r[0], 6);
    EXPECT_EQ(r[1], 8);
    EXPECT_EQ(r[2], -1);
}

TEST(Writers, LeaveTheLastError)
{
    DWORD e[3];
    Captured([&] {
        // A nonzero code is set first, so that ERROR_SUCCESS afterwards shows that a successful
        // write resets the last error.
        SetLastError(5);
        WidePrint(u"ok");
        e[0] = GetLastError();
        WidePrint(u"\u0100");
        e[1] = GetLastError();
        SetLastError(5);
        BytePrint("ok");
        e[2] = GetLastError();
    });
    EXPECT_EQ(e[0], (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(e[1], (DWORD)ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(e[2], (DWORD)ERROR_SUCCESS);
}

TEST(Writers, FailedWriteOfFullBufferIsMinusOne)
{
    // Small writes stay in the buffer and succeed; the one that fills it
    // meets the full device and fails.
    std::string block(BUFSIZ * 2, 'x');
    std::u16string wide(BUFSIZ * 2, u'y');
    int r[3], failed = 0;
    DWORD e[2];
    Captured([&] {
        r[0] = BytePrint("a\n");
        r[1] = BytePrint("%s", block.c_str());
        e[0] = GetLastError();
        // Read inside body because Captured clears the flag before it returns.
        failed = ferror(stdout);
        r[2] = WidePrint(u"%s", wide.c_str());
        e[1] = GetLastError();
    }, "/dev/full");
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[1], -1);
    EXPECT_EQ(r[2], -1);
    EXPECT_EQ(e[0], (DWORD)ERROR_DISK_FULL);
    EXPECT_EQ(e[1], (DWORD)ERROR_DISK_FULL);
    EXPECT_NE(failed, 0);
}

} // namespace
