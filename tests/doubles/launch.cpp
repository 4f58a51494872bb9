// Starts rovandel.exe from this program's own folder with the raw command
// line given as the first argument, so that the platform's runtime, not a
// test, splits it.  Standard handles are inherited; the exit status is the
// child's.
#include <windows.h>

#include <string.h>
#include <wchar.h>

extern "C" int wmain(int argc, wchar_t **argv)
{
    wchar_t app[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(NULL, app, MAX_PATH);
    if (argc < 2 || n == 0 || n >= MAX_PATH)
        return 125;
    wchar_t *slash = wcsrchr(app, L'\\');
    wcscpy(slash ? slash + 1 : app, L"rovandel.exe");

    static wchar_t line[32768];
    if (wcslen(argv[1]) >= sizeof line / sizeof line[0])
        return 125;
    wcscpy(line, argv[1]);

    STARTUPINFOW si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (!CreateProcessW(app, line, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi))
        return 126;
    DWORD status = 126;
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &status);
    return (int)status;
}
