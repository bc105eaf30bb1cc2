// Windows: the standard streams in binary mode, so the cli writes exactly
// the bytes it prints ("\n", never "\r\n"), as on Linux, scripts reading its
// JSON see the same text everywhere, and JSON-ARGS read from standard input
// arrive as they were written.

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const bool binary_stdio = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

}  // namespace
