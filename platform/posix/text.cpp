// The text helpers (text.h), by hand for the reason given there.
#include "text.h"

size_t CopyText(char *to, size_t size, const char *text)
{
    size_t n = 0;
    while (n + 1 < size && text[n] != 0) {
        to[n] = text[n];
        n++;
    }
    if (size > 0)
        to[n] = 0;
    return n;
}

int SameText(const char *a, const char *b)
{
    while (*a != 0 && *a == *b)
        a++, b++;
    return *a == *b;
}

size_t CopyNumber(char *to, size_t size, unsigned long number)
{
    char digits[24];
    size_t n = sizeof digits - 1;

    digits[n] = 0;
    do
        digits[--n] = (char)('0' + number % 10);
    while ((number /= 10) > 0);
    return CopyText(to, size, digits + n);
}

int StartsWith(const char *text, const char *prefix)
{
    while (*prefix != 0 && *text == *prefix) {
        text++;
        prefix++;
    }
    return *prefix == 0;
}

unsigned long ReadNumber(const char **p)
{
    unsigned long n = 0;
    for (; **p >= '0' && **p <= '9'; ++*p)
        n = n * 10 + (unsigned long)(**p - '0');
    if (**p == ' ')
        ++*p;
    return n;
}
