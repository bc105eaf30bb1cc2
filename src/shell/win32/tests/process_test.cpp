// tarnwick.exe and its stand-in with a fake engine as processes: the
// executable's resources, the missing-runtime path end to end (standard
// error, the message box, answered here, exit code 101) and a window closed
// by the operator (exit code 0).

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_text.h"
#include "support/win32_program.h"

namespace {

using namespace std::chrono_literals;
using tarnwick::platform::win32::wide_to_wtf8;

// Most tests here start a program, find its window by class name, read its texts, post it a
// message and then check its exit code and output. A failed start goes through one shared helper,
// used with the real program and with the fake one. The last test runs nothing: it maps the
// executable as data and reads its headers and resources. The build supplies both paths as macros,
// and they are the only state the tests share.
const std::wstring tarnwick_exe = tarnwick::platform::path_from_text(TARNWICK_EXE_PATH).native();
const std::wstring fake_window_exe = tarnwick::platform::path_from_text(TARNWICK_FAKE_WINDOW_EXE_PATH).native();

using tarnwick::test::find_window;
using tarnwick::test::Program;

// The environment that makes the fake window use the fake engine `mode`
// (none for the real engine).
std::map<std::wstring, std::wstring> fake_engine_environment(const wchar_t* mode) {
    if (mode == nullptr) return {};
    return {{L"TARNWICK_FAKE_ENGINE", mode}};
}

std::wstring class_of(HWND window) {
    // The buffer starts zeroed, so a window that is already gone gives an empty name. Names longer
    // than 63 characters are cut, which the short names compared here never reach.
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

std::wstring text_of(HWND window) {
    // One extra character makes room for the terminator, and the resize then drops it: for
    // "Tarnwick" the buffer has 9 characters, 8 are copied and 8 are kept.
    std::wstring text(::GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(::GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

// The texts of a dialog's static controls, one to a line.
std::string dialog_text(HWND dialog) {
    std::wstring text;
    ::EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            // The callback captures nothing, so that it converts to a plain function pointer, and
            // reaches the string through its LPARAM. Buttons and other controls are passed over,
            // so their labels stay out of the result.
            if (_wcsicmp(class_of(child).c_str(), L"Static") == 0) *reinterpret_cast<std::wstring*>(data) += text_of(child) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return wide_to_wtf8(text);
}

// Starts `path`, waits for its message box, checks and answers it, and
// checks the exit code and standard error.
void expect_start_failure_box(const std::wstring& path, const wchar_t* fake_engine, const char* reason_part) {
    Program program(path, fake_engine_environment(fake_engine));
    ASSERT_TRUE(program.started()) << "cannot start " << wide_to_wtf8(path);
    // #32770 is the system's window class for dialogs, message boxes included.
    const HWND box = find_window(program.id(), L"#32770", 30s);
    ASSERT_NE(box, nullptr) << "no message box; output: " << program.output();
    EXPECT_EQ(text_of(box), L"Tarnwick");
    const std::string shown = dialog_text(box);
    EXPECT_NE(shown.find("error while running Tarnwick: "), std::string::npos) << shown;
    EXPECT_NE(shown.find(reason_part), std::string::npos) << shown;
    EXPECT_NE(shown.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << shown;
    // An empty exit code means that the program was still running after 300 ms.
    EXPECT_EQ(program.exit_code(300ms), std::nullopt) << "the program waits for the box to be answered";

    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_EQ(program.exit_code(30s), 101u);
    // The output is read after the exit, when the program has nothing more to write. The prefix
    // has to stand at its very start, so any earlier output fails the test.
    const std::string errors = program.output();
    EXPECT_EQ(errors.rfind("error while running Tarnwick: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(reason_part), std::string::npos) << errors;
}

TEST(TarnwickExe, WithoutTheWebView2RuntimeItSaysSoAndExits101) {
    expect_start_failure_box(tarnwick_exe, nullptr, "the Microsoft Edge WebView2 Runtime is not installed");
}

TEST(TarnwickExe, AnEngineFailureIsShownAndExits101) {
    // The reason is the text that fake_window_main.cpp passes to its completion, so the two must
    // be changed together.
    expect_start_failure_box(fake_window_exe, L"fail", "the fake engine stands in for a missing WebView2 runtime");
}

TEST(TarnwickExe, ClosingTheWindowExitsZero) {
    Program program(fake_window_exe, {});
    ASSERT_TRUE(program.started());
    const HWND window = find_window(program.id(), L"TarnwickMainWindow", 30s);
    ASSERT_NE(window, nullptr) << program.output();
    EXPECT_EQ(text_of(window), L"Tarnwick");
    RECT client{};
    ::GetClientRect(window, &client);
    const UINT dpi = ::GetDpiForWindow(window);
    // A client rectangle starts at 0,0, so right and bottom are its width and height. The size is
    // set for 96 dpi and scaled: 1220 by 760 becomes 1830 by 1140 at 144 dpi.
    EXPECT_EQ(client.right, ::MulDiv(1220, dpi, 96));
    EXPECT_EQ(client.bottom, ::MulDiv(760, dpi, 96));

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.exit_code(30s), 0u);
    EXPECT_EQ(program.output(), "") << "a clean run writes nothing";
}

// --- The executable itself -------------------------------------------------

std::vector<char> version_info(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<char> data(size);
    // An empty result stands for both a file without version data and a failed read.
    if (size == 0 || !::GetFileVersionInfoW(file.c_str(), 0, size, data.data())) data.clear();
    return data;
}

std::wstring version_string(std::vector<char>& info, const wchar_t* name) {
    // The query points this into `info` itself, so the text is copied out before returning.
    void* value = nullptr;
    UINT length = 0;
    // The key names one language and code page pair; strings stored under another pair are not
    // found and come back empty.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    // The length counts the terminating null, which is left out of the copy.
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(TarnwickExe, IsAGuiProgramWithVersionIconAndManifest) {
    const HMODULE image = ::LoadLibraryExW(tarnwick_exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    // A data-file mapping's handle is its base address with the low bits set.
    const auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR{3});
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The DOS header at the start of the image holds the offset of the NT headers.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI) << "no console window";

    const HRSRC icons = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(icons, nullptr);
    // An icon group starts with three 16-bit words: reserved, type and the number of images. Index
    // 2 is that number.
    EXPECT_EQ(static_cast<const WORD*>(::LockResource(::LoadResource(image, icons)))[2], 6) << "icon sizes 16 to 256";

    const HRSRC manifest = ::FindResourceW(image, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    // Resource data has no terminator to rely on, so the length comes from SizeofResource.
    const std::string text(static_cast<const char*>(::LockResource(::LoadResource(image, manifest))), ::SizeofResource(image, manifest));
    // The parts are matched as literal text, so a change of quotes, spacing or attribute order in
    // the manifest fails here even if its meaning stays the same.
    for (const char* part : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
                             "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    ::FreeLibrary(image);

    std::vector<char> info = version_info(tarnwick_exe);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(version_string(info, L"CompanyName"), L"ostrovane");
    EXPECT_EQ(version_string(info, L"ProductName"), L"Tarnwick");
    EXPECT_EQ(version_string(info, L"FileDescription"), L"Tarnwick");
    EXPECT_EQ(version_string(info, L"ProductVersion"), L"0.1.0");
    EXPECT_EQ(version_string(info, L"OriginalFilename"), L"tarnwick.exe");
}

}  // namespace
