#include "core/context.h"

#include "platform/platform.h"

namespace tarnwick {

Context system_context() {
    Context context;
    context.env = [](std::string_view name) { return platform::environment_variable(name); };
    return context;
}

}  // namespace tarnwick
