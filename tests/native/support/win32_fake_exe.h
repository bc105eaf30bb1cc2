#pragma once
// The Windows fake daemon executable: one program built for the target
// (win32_fake_exe_main.cpp), copied wherever a test needs a daemon, with what
// it should do appended after its image. Windows ignores bytes after a
// program's image, so each copy is a self-contained executable.

#include <string>
#include <string_view>

namespace tarnwick::test::win32 {

// Separates the program's image from the behaviour appended to a copy.
inline constexpr std::string_view behaviour_marker = "\n--tarnwick-fake-exe-behaviour--\n";

struct Behaviour {
    int exit_code = 0;
    bool hang = false;             // sleeps far past any time limit
    std::size_t stderr_bytes = 0;  // written to standard error before the output
    std::string record_file;       // each run appends "<first argument>\n"
    std::string report_file;       // each run appends one JSON line (see the program)
    std::string standard_output;   // printed as it is
};

// The fields as decimal lengths, a colon and the bytes, in declaration order.
std::string encode_behaviour(const Behaviour& behaviour);
bool decode_behaviour(std::string_view bytes, Behaviour& behaviour);

}  // namespace tarnwick::test::win32

namespace tarnwick::test::win32 {

// Writes a copy of the fake executable at `path` (native text) that behaves
// as described; fails the calling test on error.
void write_fake_exe_with(const std::string& path, const Behaviour& behaviour);

}  // namespace tarnwick::test::win32
