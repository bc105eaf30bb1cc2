#include "core/daemon_owner.h"

#include <string>

#include "platform/platform.h"

namespace tarnwick {

Result<void> check_daemon_owner(const Context& context, std::string_view purpose) {
    auto checked = platform::check_loopback_listener_is_ours(context.daemon_port);
    if (!checked) return Error{"Refused to " + std::string(purpose) + ": " + checked.error()};
    return {};
}

}  // namespace tarnwick
