// A stand-in for a running Tarnwick in the installer tests: copied over an
// installed program and started, it keeps that file in use until told to
// stop.   still_running.exe STARTED-FILE STOP-FILE
// It creates STARTED-FILE once running, then waits until STOP-FILE exists
// (two minutes at most, so that a failed test leaves nothing behind).

#include <windows.h>

// The test passes plain ASCII paths.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const HANDLE started = ::CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (started == INVALID_HANDLE_VALUE) return 1;
    ::CloseHandle(started);
    for (int waited_ms = 0; waited_ms < 120000; waited_ms += 100) {
        if (::GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) return 0;
        ::Sleep(100);
    }
    return 0;
}
