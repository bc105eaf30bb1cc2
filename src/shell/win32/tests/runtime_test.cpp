// Finding WebView2 without its SDK: the Evergreen registration in the
// registry, the runtime's library in it, the user data folder. Wine has no
// runtime, so the registration is written into the test's own registry.

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "shell/win32/webview2_registration.h"
#include "shell/win32/webview2_runtime.h"
#include "tests/native/support/win32_wine.h"

namespace tarnwick::shell::win32 {
namespace {

namespace rule = webview2_registration;

// One registry value under HKEY_CURRENT_USER (32-bit view), removed with its
// key afterwards.
class RegistryValue {
public:
    // Keeps the pointer to the key name, not a copy, so the name must outlive this object. An
    // existing key is opened; a missing one is created along with its parents.
    RegistryValue(const wchar_t* key_name, const wchar_t* name, const std::wstring& value) : key_name_(key_name) {
        HKEY key = nullptr;
        ok_ = ::RegCreateKeyExW(HKEY_CURRENT_USER, key_name, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) ==
              ERROR_SUCCESS;
        if (!ok_) return;
        // The size is in bytes and includes the terminating null: L"131.0.2903.99" has 13
        // characters, so (13 + 1) * 2 = 28. An empty text still writes 2 bytes, which leaves a
        // value that is present but empty.
        ok_ = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        ::RegCloseKey(key);
    }
    // Deletes the whole key with every value in it, not just the one written here. On a machine
    // with a real registration that would remove it, which the Wine check in RuntimeTest::SetUp
    // prevents.
    ~RegistryValue() { ::RegDeleteKeyExW(HKEY_CURRENT_USER, key_name_, KEY_WOW64_32KEY, 0); }
    // A copy would delete the key at its own end, while the original still counts on it.
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;
    bool ok() const { return ok_; }

private:
    const wchar_t* key_name_;
    bool ok_ = false;
};

// A per-user registration of a runtime folder as the updater writes it: its
// version and its folder.
class RegisteredRuntime {
public:
    explicit RegisteredRuntime(const std::wstring& folder, const std::wstring& version = L"131.0.2903.99")
        : version_(rule::version_key, rule::version_value, version), folder_(rule::folder_key, rule::folder_value, folder) {}
    bool ok() const { return version_.ok() && folder_.ok(); }

private:
    RegistryValue version_;
    RegistryValue folder_;
};

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::win32::running_under_wine()) GTEST_SKIP() << "changes the registry; runs under Wine only";
        // A registration already present would be mistaken for one a test wrote. The fatal failure
        // also keeps the test's body from running.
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
    // The folder is found but its library is not, so the error must differ from the one for no
    // registration at all.
    ASSERT_FALSE(entry.ok());
    EXPECT_NE(entry.error().find("incomplete"), std::string::npos) << entry.error();
    EXPECT_NE(entry.error().find("EmbeddedBrowserWebView.dll is missing"), std::string::npos) << entry.error();
}

// The installer's check follows the same rule (webview2_registration.cmake);
// tests/win/webview2_registration runs both over these registrations.
TEST_F(RuntimeTest, AFolderCountsOnlyBesideARealVersion) {
    const std::wstring folder = L"C:\\Runtime\\131.0.2903.99";
    {
        RegisteredRuntime registration(L"");
        ASSERT_TRUE(registration.ok());
        EXPECT_EQ(registered_runtime_folder(), std::nullopt) << "an empty folder";
    }
    // The folder is the same usable text in both rounds, so the version alone decides. The
    // registration ends with each round, and neither case sees the other's keys.
    for (const wchar_t* version : {L"", L"0.0.0.0"}) {
        RegisteredRuntime registration(folder, version);
        ASSERT_TRUE(registration.ok());
        EXPECT_EQ(registered_runtime_folder(), std::nullopt) << "version '" << platform::path_to_text(version) << "'";
    }
    {
        RegistryValue folder_alone(rule::folder_key, rule::folder_value, folder);
        ASSERT_TRUE(folder_alone.ok());
        EXPECT_EQ(registered_runtime_folder(), std::nullopt) << "a folder without a version";
    }
    {
        RegistryValue version_alone(rule::version_key, rule::version_value, L"131.0.2903.99");
        ASSERT_TRUE(version_alone.ok());
        EXPECT_EQ(registered_runtime_folder(), std::nullopt) << "a version without a folder";
    }
}

// Sets LOCALAPPDATA for the length of a block and then puts the earlier value back. The variable
// belongs to the whole process, so a leftover would change what later tests see.
class LocalAppData {
public:
    explicit LocalAppData(const wchar_t* value) {
        wchar_t old[MAX_PATH];
        // On success the returned length leaves out the terminating null; 0 means unset or empty.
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
        // The cast in the list gives both elements the type const wchar_t*; a bare nullptr beside
        // L"" would leave the list's type undeducible.
        LocalAppData local(value);
        const std::wstring folder = webview2_user_data_folder().native();
        EXPECT_TRUE(folder.ends_with(L"\\Tarnwick\\WebView2")) << platform::path_to_text(folder);
        // The suffix is 18 characters long, so the folder must have more than 21: the suffix alone
        // (18) or after a mere "C:" (20) fails.
        EXPECT_GT(folder.size(), std::wstring(L"\\Tarnwick\\WebView2").size() + 3) << "an absolute folder before it";
    }
}

}  // namespace
}  // namespace tarnwick::shell::win32
