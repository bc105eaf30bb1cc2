#pragma once
// How every action command ends: its outcome and a fresh status snapshot.

#include <string_view>

#include "core/context.h"
#include "core/json.h"
#include "platform/result.h"

namespace tarnwick {

// {success, message, status}: on success the fixed message and a snapshot
// with lastError null; on failure the error text as message and as the
// snapshot's lastError.
Json finish_action(const Context& context, const Result<void>& outcome, std::string_view success_message);

}  // namespace tarnwick
