#pragma once
// A large "script:list" answer, for the tests and the fake daemon that carry
// a place's every source end to end.

#include <cstddef>
#include <string>

namespace tarnwick::test {

// The daemon's RPC envelope answering "script:list" for place 4483381587,
// of at least `bytes` bytes when it holds the sources: scripts of about
// 50 KB laid out as a place's are, with quotes, backslashes, tabs, line
// feeds and non-ASCII text to escape. Without the sources (as the daemon
// answers `includeSource` false) it lists the same scripts and sizes.
std::string large_script_list_answer(std::size_t bytes, bool include_source = true);

// How many scripts that answer lists.
std::size_t large_script_list_count(std::size_t bytes);

}  // namespace tarnwick::test
