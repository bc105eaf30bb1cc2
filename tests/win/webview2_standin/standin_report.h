#pragma once
// What the stand-in saw, for the test that drives it: a report file of JSON
// lines (named by TARNWICK_STANDIN_REPORT), the live objects by kind, and the
// references it holds on the window's handlers.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace standin {

// Appends one line to the report file, when there is one.
void report(const nlohmann::json& line);

// A call the window should never make (a slot it does not use): reported,
// so a slot out of place in either declaration shows as its name here.
HRESULT unexpected_slot(const char* name);

// Counts of the stand-in's live objects by kind.
void object_created(const char* kind);
void object_destroyed(const char* kind);
nlohmann::json live_objects();

// References held on the window's handler objects.
void handler_held();
void handler_dropped();
long handlers_held();

// Written once, when the process ends: every object still alive.
void report_exit();

// Text as UTF-8 and back, and a copy the caller frees with CoTaskMemFree.
std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
LPWSTR co_text(std::wstring_view text);

}  // namespace standin
