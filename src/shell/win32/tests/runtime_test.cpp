// Finding WebView2 without its SDK: the Evergreen registration in the
// registry, the runtime's library in it, the user data folder. Wine has no
// runtime, so the registration is written into the test's own registry.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell/win32/webview2_runtime.h"
#include "tests/native/support/win32_wine.h"

namespace tarnwick::shell::win32 {
namespace {

const std::wstring client_state_key = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + evergreen_client_id;

// A per-user registration of a runtime folder, removed again afterwards.
class RegisteredRuntime {
public:
    explicit RegisteredRuntime(const std::wstring& folder) {
        HKEY key = nullptr;
        ok_ = ::RegCreateKeyExW(HKEY_CURRENT_USER, client_state_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                                nullptr) == ERROR_SUCCESS;
        if (!ok_) return;
        ok_ = ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                               static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        ::RegCloseKey(key);
    }
    ~RegisteredRuntime() { ::RegDeleteKeyExW(HKEY_CURRENT_USER, client_state_key.c_str(), KEY_WOW64_32KEY, 0); }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::win32::running_under_wine()) GTEST_SKIP() << "changes the registry; runs under Wine only";
        ASSERT_EQ(registered_runtime_folder(), std::nullopt) << "Wine has no WebView2 runtime registered";
    }
};

TEST_F(RuntimeTest, NothingRegisteredMeansTheRuntimeIsMissing) {
    Result<EnvironmentEntry> entry = find_webview2_entry();
    ASSERT_FALSE(entry.ok());
    EXPECT_NE(entry.error().find("WebView2 Runtime is not installed"), std::string::npos) << entry.error();
}

TEST_F(RuntimeTest, TheRegisteredFolderLeadsToTheRuntimesLibrary) {
    const std::wstring folder = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\131.0.2903.99";
    RegisteredRuntime registration(folder);
    ASSERT_TRUE(registration.ok());
    EXPECT_EQ(registered_runtime_folder(), folder);
    EXPECT_EQ(runtime_library(folder).native(), folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");

    // Registered, but the library is not on the disk.
    Result<EnvironmentEntry> entry = find_webview2_entry();
    ASSERT_FALSE(entry.ok());
    EXPECT_NE(entry.error().find("incomplete"), std::string::npos) << entry.error();
    EXPECT_NE(entry.error().find("EmbeddedBrowserWebView.dll is missing"), std::string::npos) << entry.error();
}

TEST_F(RuntimeTest, AnEmptyRegistrationCountsAsNone) {
    RegisteredRuntime registration(L"");
    ASSERT_TRUE(registration.ok());
    EXPECT_EQ(registered_runtime_folder(), std::nullopt);
}

class LocalAppData {
public:
    explicit LocalAppData(const wchar_t* value) {
        wchar_t old[MAX_PATH];
        const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH);
        if (length > 0 && length < MAX_PATH) old_ = std::wstring(old, length);
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", value);
    }
    ~LocalAppData() { ::SetEnvironmentVariableW(L"LOCALAPPDATA", old_ ? old_->c_str() : nullptr); }

private:
    std::optional<std::wstring> old_;
};

TEST(UserDataFolder, LivesUnderLocalAppDataNeverBesideTheProgram) {
    {
        LocalAppData local(L"D:\\Users\\Ana\\AppData\\Local");
        EXPECT_EQ(webview2_user_data_folder().native(), L"D:\\Users\\Ana\\AppData\\Local\\Tarnwick\\WebView2");
    }
    {
        LocalAppData local(L"D:\\Users\\Ana\\AppData\\Local\\");
        EXPECT_EQ(webview2_user_data_folder().native(), L"D:\\Users\\Ana\\AppData\\Local\\Tarnwick\\WebView2");
    }
    // Unset or empty: the system's own local application data folder.
    for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L""}) {
        LocalAppData local(value);
        const std::wstring folder = webview2_user_data_folder().native();
        EXPECT_TRUE(folder.ends_with(L"\\Tarnwick\\WebView2")) << platform::path_to_text(folder);
        EXPECT_GT(folder.size(), std::wstring(L"\\Tarnwick\\WebView2").size() + 3) << "an absolute folder before it";
    }
}

}  // namespace
}  // namespace tarnwick::shell::win32
