// The loopback answer reader: the raw bytes of an HTTP answer as the daemon
// might send them, taken apart into a JSON body or one of its error texts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/daemon_client.h"
#include "core/text.h"
#include "fuzz_check.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    auto body = parse_daemon_answer(answer);
    if (body) {
        fuzz::check(is_valid_utf8(answer), "an accepted answer is valid UTF-8");
        fuzz::check(answer.find("\r\n\r\n") != std::string_view::npos, "an accepted answer has a head");
        return 0;
    }
    const std::string& error = body.error();
    fuzz::check(error == "stream did not contain valid UTF-8" || error == "Daemon returned an invalid HTTP response" ||
                    fuzz::is_parse_error_text(error),
                "an answer's error is one of the reader's texts");
    return 0;
}
