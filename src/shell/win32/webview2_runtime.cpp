/*
 * Finds the function that creates a WebView2 environment and calls it. A loader DLL beside the
 * executable comes first; otherwise the registry names a runtime folder and the function is taken
 * from the runtime's own DLL. A successful search sets exactly one of the two pointers in
 * EnvironmentEntry, and start_environment chooses the argument list by which one it is. The
 * browser's data folder is worked out separately, under the user's local application data.
 */
#include "shell/win32/webview2_runtime.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <vector>

#include "platform/platform.h"
#include "platform/win32_text.h"
#include "shell/win32/webview2_registration.h"

namespace tarnwick::shell::win32 {
namespace {

constexpr const char* missing_runtime =
    "the Microsoft Edge WebView2 Runtime is not installed (no WebView2Loader.dll beside tarnwick.exe and no "
    "Evergreen WebView2 Runtime registered on this machine)";

std::filesystem::path executable_folder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A path that does not fit is cut off and the buffer's full size returned, so only a
        // smaller length proves the path complete. Otherwise the buffer doubles, from 260 to 520
        // and so on, and the call is repeated.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
}

template <class Function>
Function find_entry(const std::filesystem::path& library, const char* name) {
    // Only the named file is loaded; its own dependencies come from its folder.
    const HMODULE module = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return nullptr;
    // The module is deliberately left loaded, since the returned pointer leads into it. A missing
    // export gives null, just as a failed load does.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The updater registers the runtime in the 32-bit view of the registry,
// also on 64-bit Windows.
std::optional<std::wstring> registry_string(HKEY root, const std::wstring& key_name, const wchar_t* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, key_name.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD bytes = 0;
    std::wstring value;
    // The first call only asks for the size, in bytes and with the terminator: "1.2" needs 8
    // bytes, or 4 wide characters. The second call fills the string, and the loop below strips the
    // terminator to leave 3.
    LSTATUS status = ::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    if (status == ERROR_SUCCESS) {
        value.resize(bytes / sizeof(wchar_t));
        status = ::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes);
        value.resize(status == ERROR_SUCCESS ? bytes / sizeof(wchar_t) : 0);
    }
    ::RegCloseKey(key);
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    // Missing, unreadable and empty values all come out as nullopt, so callers need a single
    // check.
    if (value.empty()) return std::nullopt;
    return value;
}

std::filesystem::path known_local_app_data() {
    PWSTR folder = nullptr;
    std::filesystem::path path;
    // The shell's buffer has to be freed whether or not the call succeeds; on failure the path
    // stays empty.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) path = folder;
    ::CoTaskMemFree(folder);
    return path;
}

}  // namespace

// The rule the installer's check follows too (webview2_registration.cmake):
// a real version and a folder under the same root.
std::optional<std::wstring> registered_runtime_folder() {
    namespace rule = webview2_registration;
    // The machine-wide registration is tried before the user's own.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const std::optional<std::wstring> version = registry_string(root, rule::version_key, rule::version_value);
        if (!version || *version == rule::no_version) continue;
        // A root with a version but no folder does not end the search; the next root is tried.
        if (auto folder = registry_string(root, rule::folder_key, rule::folder_value)) return folder;
    }
    return std::nullopt;
}

std::filesystem::path runtime_library(const std::filesystem::path& runtime_folder) {
    return runtime_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

Result<EnvironmentEntry> find_webview2_entry() {
    const std::filesystem::path loader = executable_folder() / L"WebView2Loader.dll";
    if (platform::path_exists(loader)) {
        auto entry = find_entry<webview2::CreateEnvironmentWithOptions>(loader, "CreateCoreWebView2EnvironmentWithOptions");
        // A loader that is present but unusable is an error and does not fall back to the
        // registered runtime.
        if (!entry) return Error{"cannot load the WebView2 loader " + platform::path_to_text(loader)};
        return EnvironmentEntry{entry, nullptr};
    }
    const std::optional<std::wstring> folder = registered_runtime_folder();
    if (!folder) return Error{missing_runtime};
    const std::filesystem::path library = runtime_library(*folder);
    if (!platform::path_exists(library)) {
        return Error{"the Microsoft Edge WebView2 Runtime is incomplete: " + platform::path_to_text(library) + " is missing"};
    }
    // This export takes different arguments from the loader's function, so it has its own type and
    // its own field in the entry.
    auto entry = find_entry<webview2::CreateEnvironmentInternal>(library, "CreateWebViewEnvironmentWithOptionsInternal");
    if (!entry) return Error{"cannot load the Microsoft Edge WebView2 Runtime from " + platform::path_to_text(library)};
    return EnvironmentEntry{nullptr, entry};
}

HRESULT start_environment(const EnvironmentEntry& entry, const std::wstring& user_data_folder,
                          webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The null folder lets the loader look for an installed runtime itself, and the null options
    // keep the defaults. Without a loader, the runtime pointer must be set, as the call below
    // relies on it.
    if (entry.loader) return entry.loader(nullptr, user_data_folder.c_str(), nullptr, handler);
    constexpr int installed_runtime = 0;
    return entry.runtime(true, installed_runtime, user_data_folder.c_str(), nullptr, handler);
}

std::filesystem::path webview2_user_data_folder() {
    std::optional<std::string> local = platform::environment_variable("LOCALAPPDATA");
    // An empty variable counts as unset, and the shell is asked instead. With LOCALAPPDATA set to
    // C:\Data the result is C:\Data\Tarnwick\WebView2; the folder is only named here, not created.
    const std::filesystem::path base = local && !local->empty() ? platform::path_from_text(*local) : known_local_app_data();
    return base / L"Tarnwick" / L"WebView2";
}

}  // namespace tarnwick::shell::win32
