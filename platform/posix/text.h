// Text helpers of the login finder, written out by hand rather than
// taken from the C library: each library function a program calls costs
// the loader a look-up at every start, and a run is short enough that
// those look-ups are a good part of it.  (That is why the rooms below
// compare, copy and read numbers by hand too.)  Host-facing.
#ifndef ROVANDEL_TEXT_H
#define ROVANDEL_TEXT_H

#include <stddef.h>

// Copies text into a buffer of size bytes, cut to fit, zero-ended; and
// writes a number in decimal the same way.  Both return the length.
size_t CopyText(char *to, size_t size, const char *text);
size_t CopyNumber(char *to, size_t size, unsigned long number);

// Whether two zero-ended texts are the same.
int SameText(const char *a, const char *b);

// Whether text starts with prefix.
int StartsWith(const char *text, const char *prefix);

// Reads an unsigned decimal number at *p and moves *p past it and one
// following blank.
unsigned long ReadNumber(const char **p);

#endif
