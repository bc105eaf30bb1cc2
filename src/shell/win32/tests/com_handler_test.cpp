// Our COM entry points never let a C++ exception unwind into the runtime's
// frames: a handler whose work throws answers with an HRESULT instead.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "shell/win32/webview2_handlers.h"

namespace tarnwick::shell::win32 {
namespace {

TEST(ComHandler, AThrowingHandlerAnswersWithAnHresult) {
    struct Case {
        const char* what;
        std::function<HRESULT(HRESULT, LPCWSTR)> call;
        HRESULT expected;
    };
    const Case cases[] = {
        {"it works", [](HRESULT result, LPCWSTR) { return result; }, S_FALSE},
        {"a standard exception", [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("broken"); }, E_UNEXPECTED},
        {"out of memory", [](HRESULT, LPCWSTR) -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
        {"anything else", [](HRESULT, LPCWSTR) -> HRESULT { throw 42; }, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* handler = new ScriptAdded(c.call);
        // Called through the interface, as the runtime calls it.
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* seen = handler;
        HRESULT answered = E_FAIL;
        EXPECT_NO_THROW(answered = seen->Invoke(S_FALSE, L"id"));
        EXPECT_EQ(answered, c.expected);
        EXPECT_EQ(seen->Release(), 0u);
    }
}

}  // namespace
}  // namespace tarnwick::shell::win32
