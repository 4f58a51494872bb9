// Standard output pointed at an in-memory file, read back after each run.
#ifndef ROVANDEL_TESTS_FUZZ_CAPTURE_H
#define ROVANDEL_TESTS_FUZZ_CAPTURE_H

#include <string>

void CaptureStdout();
void RestartCapture();
std::string CapturedStdout();

#endif
