// The C runtime's two formatted writers, as the platform has them:
// standard output is a text-mode stream, so every line feed goes out as
// carriage return and line feed, and wide text is narrowed by the default
// locale, in which a UTF-16 unit 0-255 is the byte of the same value and
// any other unit has no byte.  Like the platform's, a write leaves the
// thread's last error as its own work left it.
#include <errno.h>
#include <stdarg.h>

#include "platform.h"

// Hands one unit to standard output.  Returns 0, or -1 with the last
// error set when the unit does not narrow or the write fails.
static int PutUnit(unsigned unit)
{
    if (unit > 0xFF) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return -1;
    }
    if ((unit == '\n' && putc('\r', stdout) == EOF) || putc((int)unit, stdout) == EOF) {
        switch (errno) {
        case ENOSPC: SetLastError(ERROR_DISK_FULL); break;
        case EBADF: SetLastError(ERROR_INVALID_HANDLE); break;
        case EPIPE: SetLastError(ERROR_BROKEN_PIPE); break;
        default: SetLastError(ERROR_WRITE_FAULT); break;
        }
        return -1;
    }
    return 0;
}

// The value of a unit of either kind of format or string.
static unsigned Value(char unit)
{
    return (unsigned char)unit;
}

static unsigned Value(char16_t unit)
{
    return unit;
}

template <typename Unit>
static int PutString(const Unit *s, int *count)
{
    static const Unit null[] = {'(', 'n', 'u', 'l', 'l', ')', 0};

    for (s = s ? s : null; *s; s++, ++*count)
        if (PutUnit(Value(*s)) != 0)
            return -1;
    return 0;
}

static int PutNumber(unsigned value, unsigned base, int width, int zero, int *count)
{
    char digits[32];
    int n = 0;

    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    for (; width > n; width--, ++*count)
        if (PutUnit(zero ? '0' : ' ') != 0)
            return -1;
    while (n > 0) {
        ++*count;
        if (PutUnit((unsigned char)digits[--n]) != 0)
            return -1;
    }
    return 0;
}

// Writes a format with its arguments, as vprintf does.
template <typename Unit>
static int Print(const Unit *format, va_list args)
{
    int count = 0, status;
    const Unit *p;

    for (p = format; *p; p++) {
        if (*p != '%') {
            if (PutUnit(Value(*p)) != 0)
                return -1;
            count++;
            continue;
        }

        // A conversion: "%", an optional zero flag and width, its letter.
        int zero = 0, width = 0;
        if (*++p == '0') {
            zero = 1;
            p++;
        }
        for (; *p >= '0' && *p <= '9'; p++)
            width = width * 10 + (*p - '0');
        switch (*p) {
        case 'u': status = PutNumber(va_arg(args, unsigned), 10, width, zero, &count); break;
        case 'x': status = PutNumber(va_arg(args, unsigned), 16, width, zero, &count); break;
        case 's': status = PutString(va_arg(args, const Unit *), &count); break;
        case '%': status = PutUnit('%'); count++; break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
        }
        if (status != 0)
            return -1;
    }
    SetLastError(ERROR_SUCCESS);
    return count;
}

int WidePrint(const WCHAR *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = Print(format, args);
    va_end(args);
    return result;
}

int BytePrint(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = Print(format, args);
    va_end(args);
    return result;
}
