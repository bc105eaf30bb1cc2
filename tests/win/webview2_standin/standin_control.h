#pragma once
// The test's hold on the stand-in: a named pipe (TARNWICK_STANDIN_PIPE) that
// the test serves and the stand-in connects to. Each request is one line of
// JSON, {"do": "...", ...}; each answer is one line of JSON. Requests run on
// the UI thread, between the window's own messages.
//
//   state                         the controller, page view and settings
//   resource  {uri, context?}     a request through the resource filter
//   message   {source, json}      a message the page posts
//   replies                       the window's replies since the last ask
//   navigate  {uri}               the page navigating (a link, a script)
//   reload                        the page reloaded
//   new_window {uri}              the page asking for a new window
//   process_failed {kind?}        the browser process failing
//   close                         the operator closing the window

#include <string>

#include <nlohmann/json.hpp>

namespace standin {

// Connects to the test's pipe, when it named one, and serves it on a thread
// of its own.
void start_control_channel();

// Runs one request; called on the UI thread.
nlohmann::json run_request(const nlohmann::json& request);

}  // namespace standin
