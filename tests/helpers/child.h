// Runs a program as a child process and captures what it writes.
#ifndef ROVANDEL_TESTS_CHILD_H
#define ROVANDEL_TESTS_CHILD_H

#include <string>
#include <vector>

// Where the child's standard output goes: a file the test reads, /dev/full,
// nowhere (closed), or a pipe whose reader has already gone.
enum class Stdout { Captured, Full, Closed, BrokenPipe };

// Whether the child's standard input and standard error are open (on
// /dev/null and a captured file) or closed.
enum class OtherStreams { Open, Closed };

struct Outcome {
    std::string out;  // standard output, when captured
    std::string err;  // standard error
    int status;       // exit status, or 128 + signal number
};

// Runs argv (argv[0] is the path) with the test's environment plus extra
// ("NAME=value" entries, which win).  An empty argv runs path with no
// arguments at all.
Outcome RunProcess(const std::string &path, const std::vector<std::string> &argv,
                   const std::vector<std::string> &extra, Stdout mode = Stdout::Captured,
                   OtherStreams others = OtherStreams::Open);

// Splits "a|b|c" into its non-empty parts.
std::vector<std::string> SplitList(const char *list);

std::string ReadFile(const std::string &path);

#endif
