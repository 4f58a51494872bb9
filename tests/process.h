// Runs a program as a child process and captures what it writes.
#ifndef ROVANDEL_TESTS_PROCESS_H
#define ROVANDEL_TESTS_PROCESS_H

#include <string>
#include <vector>

enum class Stdout { Captured, Full, Closed };

struct Outcome {
    std::string out;  // standard output, when captured
    std::string err;  // standard error
    int status;       // exit status, or 128 + signal number
};

// Runs argv (argv[0] is the path) with the test's environment plus extra
// ("NAME=value" entries, which win).  An empty argv runs path with no
// arguments at all.
Outcome RunProcess(const std::string &path, const std::vector<std::string> &argv,
                   const std::vector<std::string> &extra, Stdout mode = Stdout::Captured);

// Splits "a|b|c" into its non-empty parts.
std::vector<std::string> SplitList(const char *list);

std::string ReadFile(const std::string &path);

#endif
