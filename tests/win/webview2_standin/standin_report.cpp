#include <windows.h>

#include "standin_report.h"

#include <map>
#include <mutex>

namespace standin {
namespace {

// Not recursive, so code that holds it must not call the counting functions below.
std::mutex guard;
std::map<std::string, long> live;
long held = 0;

std::wstring report_path() {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD length = ::GetEnvironmentVariableW(L"TARNWICK_STANDIN_REPORT", buffer, MAX_PATH * 2);
    // The call returns the length without the terminator if the value fits, or else the size
    // needed with it. In this buffer of 520, a path of 519 characters passes, while one of 520
    // returns 521 and turns reporting off.
    return length > 0 && length < MAX_PATH * 2 ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

void report(const nlohmann::json& line) {
    // Read once, at the first report; later changes to the variable have no effect.
    static const std::wstring path = report_path();
    if (path.empty()) return;
    // Invalid UTF-8 is replaced, where the default would throw. Line breaks inside strings are
    // escaped, so a record stays on one line.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Opened for each line, so that every line is on disk even if the
    // process is killed.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

HRESULT unexpected_slot(const char* name) {
    report({{"event", "unexpected_slot"}, {"slot", name}});
    return E_NOTIMPL;
}

void object_created(const char* kind) {
    std::lock_guard lock(guard);
    ++live[kind];
}

void object_destroyed(const char* kind) {
    std::lock_guard lock(guard);
    // Kinds that reach zero are removed, so the exit line names only those with objects left.
    if (--live[kind] == 0) live.erase(kind);
}

nlohmann::json live_objects() {
    std::lock_guard lock(guard);
    nlohmann::json objects = nlohmann::json::object();
    for (const auto& [kind, count] : live) objects[kind] = count;
    return objects;
}

void handler_held() {
    std::lock_guard lock(guard);
    ++held;
}

void handler_dropped() {
    std::lock_guard lock(guard);
    --held;
}

long handlers_held() {
    std::lock_guard lock(guard);
    return held;
}

void report_exit() { report({{"event", "exit"}, {"live", live_objects()}, {"handlers_held", handlers_held()}}); }

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so no terminator is counted: a single "é" gives a size of
    // 2.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

LPWSTR co_text(std::wstring_view text) {
    // Room for the terminator, which copy does not write: "GET" takes 4 characters, 8 bytes.
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    return copy;
}

}  // namespace standin
