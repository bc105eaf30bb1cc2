/*
 * Plays the WebView2 objects for a window without a browser behind them. The environment creates a
 * controller, which owns one page view, and the view holds the handlers, filters, scripts and
 * replies the window gave it. Controller creation, Navigate, Reload and script confirmations
 * finish later through post_to_ui, so the window sees them after its own call has returned. The
 * methods that return JSON play the page: they raise an event at once, let the window's handlers
 * run, and describe the outcome. Closing the controller closes the view, after which events are no
 * longer raised and most calls fail.
 */
#include "standin_browser.h"

#include <exception>
#include <thread>

#include "standin_ui_queue.h"

namespace standin {
namespace {

// Not an owning pointer. The constructor sets it, and Close or the destructor clears it if it
// still points to that same controller, so an old controller going away does not hide a newer one.
Controller* current = nullptr;

// On success Windows returns the length without the terminator; when the buffer is too small it
// returns the size needed, which is 256 or more here. An unset, empty or too long value therefore
// gives empty text, and 255 characters is the longest that gets through.
std::wstring environment_text(const wchar_t* name) {
    wchar_t buffer[256];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 256);
    return length > 0 && length < 256 ? std::wstring(buffer, length) : std::wstring();
}

// Whether `uri` matches a filter, where '*' stands for any run of characters.
bool matches(std::wstring_view pattern, std::wstring_view uri) {
    // `star` is the place of the last '*' seen and `resume` is where in the uri the text after it
    // is being tried. With "a*c" and "abcc", b fails against c and the star takes it; the first c
    // then matches but leaves a c over, so the star takes that one too and the last c ends the
    // match.
    std::size_t p = 0, u = 0, star = std::wstring_view::npos, resume = 0;
    while (u < uri.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = u;
        } else if (p < pattern.size() && pattern[p] == uri[u]) {
            ++p;
            ++u;
        } else if (star != std::wstring_view::npos) {
            // The last star swallows one more character and the rest of the pattern is tried again
            // from there. Earlier stars need no second try, since the last one can take up
            // whatever they would have.
            p = star + 1;
            u = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    // Pattern left over after the trailing stars means that the uri ended too early.
    return p == pattern.size();
}

// Calls every handler of an event; the window's code runs inside, so an
// exception that escapes it is caught here and reported.
template <class H, class... Args>
long raise(Subscribers<H>& subscribers, const char* event, Args... args) {
    // The loop runs over a copy because a handler may subscribe, unsubscribe or close the view
    // while it is called, which would change the list underfoot. A handler removed during the
    // round is still called in that round.
    std::vector<Ref<H>> handlers;
    for (auto& [token, handler] : subscribers.list) handlers.emplace_back(handler.get());
    for (auto& handler : handlers) {
        try {
            const HRESULT result = handler->Invoke(args...);
            // A failure is reported and the remaining handlers still run, as they do after an
            // exception.
            if (FAILED(result)) report({{"event", "handler_failed"}, {"of", event}, {"result", static_cast<long>(result)}});
        } catch (...) {
            report({{"event", "exception_escaped"}, {"of", event}});
        }
    }
    // Counts the handlers called, including those that failed or threw.
    return static_cast<long>(handlers.size());
}

}  // namespace

Controller* current_controller() { return current; }

// ---- settings ---------------------------------------------------------------

Settings::Settings() : Object("Settings") {
    // These names must match the STANDIN_SETTING lines in the header. They start as true, so a
    // false in describe() shows that the window turned the setting off.
    for (const char* name : {"IsScriptEnabled", "IsWebMessageEnabled", "AreDefaultScriptDialogsEnabled", "IsStatusBarEnabled",
                             "AreDevToolsEnabled", "AreDefaultContextMenusEnabled", "AreHostObjectsAllowed", "IsZoomControlEnabled",
                             "IsBuiltInErrorPageEnabled", "AreBrowserAcceleratorKeysEnabled"}) {
        values_[name] = true;
    }
}

// The lookup adds a name it does not know and reads it as false, which is why the constructor
// fills in the names first.
HRESULT Settings::get(const char* name, BOOL* value) {
    if (!value) return E_POINTER;
    *value = values_[name];
    return S_OK;
}

// A nonzero BOOL counts as true. The name is noted at each call, even when the value stays the
// same, so written_ can hold it more than once.
HRESULT Settings::put(const char* name, BOOL value) {
    values_[name] = value != FALSE;
    written_.emplace_back(name);
    report({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
    return S_OK;
}

nlohmann::json Settings::describe() const { return {{"values", values_}, {"written", written_}}; }

// ---- environment ------------------------------------------------------------

HRESULT Environment::CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) {
    // Reported ahead of the checks, so a call that is turned down shows up as well. Such a call
    // returns its error directly and the handler is not invoked.
    report({{"event", "create_controller"}, {"parent_is_window", ::IsWindow(parent) != FALSE}});
    if (!handler) return E_POINTER;
    if (!::IsWindow(parent)) return E_INVALIDARG;
    auto held = std::make_shared<HeldHandler<ControllerCompletedHandler>>(handler);
    Ref<Environment> self(this);
    // Runs after S_OK has gone back to the window. The captures keep the environment and the
    // handler alive until then.
    post_to_ui([self, parent, held] {
        if (environment_text(L"TARNWICK_STANDIN_FAIL") == L"controller") {
            report({{"event", "controller_failed"}});
            // The failure reaches the window through the handler, with a null controller, although
            // the call that asked for it returned S_OK.
            held->get()->Invoke(E_FAIL, nullptr);
            return;
        }
        // The local Ref holds the controller for this step alone; a window that wants to keep it
        // must take its own reference inside Invoke. Otherwise the destructor reports
        // controller_released_open.
        auto controller = Ref<Controller>::adopt(new Controller(self, parent));
        report({{"event", "controller_completed"}, {"thread", ::GetCurrentThreadId()}});
        held->get()->Invoke(S_OK, controller.get());
    });
    return S_OK;
}

// A null reason or header block becomes empty text. The new object's first reference passes to the
// caller, who has to release it.
HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
    if (!response) return E_POINTER;
    *response = new Response(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
    if (!version) return E_POINTER;
    *version = co_text(L"0.0.0.0 stand-in");
    return S_OK;
}

// ---- page view ----------------------------------------------------------------

WebView::WebView(HWND parent) : Object("WebView"), parent_(parent), settings_(Ref<Settings>::adopt(new Settings())) {}

// The caller gets a reference of its own, as COM asks of a returned interface pointer.
HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
    if (!settings) return E_POINTER;
    *settings = settings_.share();
    return S_OK;
}

// source_ changes once a navigation has got past NavigationStarting, so a handler of that event
// still reads the previous address here.
HRESULT WebView::get_Source(LPWSTR* uri) {
    if (!uri) return E_POINTER;
    *uri = co_text(source_);
    return S_OK;
}

HRESULT WebView::Navigate(LPCWSTR uri) {
    if (!uri) return E_INVALIDARG;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Notes how many scripts were added and how many confirmed at this moment. An entry with 2
    // added and 1 confirmed shows that the window navigated too early.
    navigations_.push_back({{"uri", utf8(uri)}, {"scripts_added", scripts_.size()}, {"scripts_confirmed", scripts_confirmed_}});
    report({{"event", "navigate"}, {"uri", utf8(uri)}});
    Ref<WebView> self(this);
    // The text is copied because the caller's pointer need not outlast this call. The view may
    // close before the step runs, so start_navigation checks closed_ again.
    post_to_ui([self, target = std::wstring(uri)] { self->start_navigation(target, false); });
    return S_OK;
}

// One counter serves the events of a view, so two subscriptions cannot share a token, even across
// events. After close() nothing more can be registered, which keeps the emptied lists empty.
template <class H>
HRESULT WebView::subscribe(Subscribers<H>& subscribers, H* handler, Token* token, const char* event) {
    if (!handler || !token) return E_POINTER;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    token->value = next_token_++;
    subscribers.list.emplace_back(token->value, HeldHandler<H>(handler));
    report({{"event", "subscribed"}, {"to", event}});
    return S_OK;
}

// An unknown token is not an error, so a window may still remove its handlers after close() has
// emptied the lists. A token of another event removes nothing.
template <class H>
HRESULT WebView::unsubscribe(Subscribers<H>& subscribers, Token token) {
    std::erase_if(subscribers.list, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
}

HRESULT WebView::add_NavigationStarting(NavigationStartingHandler* handler, Token* token) {
    return subscribe(navigation_starting_, handler, token, "NavigationStarting");
}
HRESULT WebView::remove_NavigationStarting(Token token) { return unsubscribe(navigation_starting_, token); }
HRESULT WebView::add_ProcessFailed(ProcessFailedHandler* handler, Token* token) {
    return subscribe(process_failed_, handler, token, "ProcessFailed");
}
HRESULT WebView::remove_ProcessFailed(Token token) { return unsubscribe(process_failed_, token); }
HRESULT WebView::add_ContentLoading(ContentLoadingHandler* handler, Token* token) {
    return subscribe(content_loading_, handler, token, "ContentLoading");
}
HRESULT WebView::remove_ContentLoading(Token token) { return unsubscribe(content_loading_, token); }
HRESULT WebView::add_WebMessageReceived(MessageReceivedHandler* handler, Token* token) {
    return subscribe(message_received_, handler, token, "WebMessageReceived");
}
HRESULT WebView::remove_WebMessageReceived(Token token) { return unsubscribe(message_received_, token); }
HRESULT WebView::add_NewWindowRequested(NewWindowRequestedHandler* handler, Token* token) {
    return subscribe(new_window_requested_, handler, token, "NewWindowRequested");
}
HRESULT WebView::remove_NewWindowRequested(Token token) { return unsubscribe(new_window_requested_, token); }
HRESULT WebView::add_WebResourceRequested(ResourceRequestedHandler* handler, Token* token) {
    return subscribe(resource_requested_, handler, token, "WebResourceRequested");
}
HRESULT WebView::remove_WebResourceRequested(Token token) { return unsubscribe(resource_requested_, token); }

// The script is kept and counted but not run. Its id comes from the count after adding, so the
// first one is "script-1".
HRESULT WebView::AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ScriptAddedHandler* handler) {
    if (!script) return E_INVALIDARG;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    scripts_.emplace_back(script);
    report({{"event", "script_added"}, {"size", scripts_.back().size()}});
    Ref<WebView> self(this);
    auto held = std::make_shared<HeldHandler<ScriptAddedHandler>>(handler);
    const std::wstring id = L"script-" + std::to_wstring(scripts_.size());
    auto confirm = [self, held, id] {
        // Raised before the handler is called, so a Navigate made from inside the handler already
        // counts this script as confirmed.
        ++self->scripts_confirmed_;
        report({{"event", "script_confirmed"}});
        // The handler may be null here; the confirmation is counted all the same.
        if (held->get()) held->get()->Invoke(S_OK, id.c_str());
    };
    // A busy runtime confirms the script late; the window must not navigate
    // before it has.
    const int late_ms = _wtoi(environment_text(L"TARNWICK_STANDIN_SCRIPT_LATE_MS").c_str());
    // Unset or non-numeric text reads as 0 and the confirmation is posted straight away; 250
    // delays it by at least 250 ms.
    if (late_ms <= 0) {
        post_to_ui(std::move(confirm));
    } else {
        // The wait has its own thread so that the window's thread goes on working. That thread
        // just sleeps and posts; the count and the handler are touched in the posted step.
        std::thread([late_ms, confirm = std::move(confirm)]() mutable {
            ::Sleep(static_cast<DWORD>(late_ms));
            post_to_ui(std::move(confirm));
        }).detach();
    }
    return S_OK;
}

HRESULT WebView::Reload() {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    Ref<WebView> self(this);
    // source_ is read when the step runs, so a Navigate queued earlier has taken effect and its
    // page is the one reloaded.
    post_to_ui([self] { self->start_navigation(self->source_, false); });
    return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
    if (!json) return E_INVALIDARG;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // With exceptions turned off, text that is not JSON comes back as a discarded value, which is
    // refused below.
    nlohmann::json value = nlohmann::json::parse(utf8(json), nullptr, false);
    if (value.is_discarded()) {
        report({{"event", "reply_not_json"}});
        return E_INVALIDARG;
    }
    // Filed under the document showing now, so a test can tell a reply meant for an earlier page
    // from one for the current page.
    replies_.push_back({{"document", document_}, {"message", std::move(value)}});
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, int context) {
    if (!uri) return E_INVALIDARG;
    filters_.emplace_back(uri, context);
    report({{"event", "filter_added"}, {"uri", utf8(uri)}, {"context", context}});
    return S_OK;
}

// Compares the filter text itself, without reading '*' as a wildcard, and removes every equal
// entry. A null uri or a filter that is not there changes nothing and still gives S_OK.
HRESULT WebView::RemoveWebResourceRequestedFilter(LPCWSTR uri, int context) {
    std::erase_if(filters_, [&](const auto& filter) { return uri && filter.first == uri && filter.second == context; });
    return S_OK;
}

// Tells three outcomes apart: no filter took the request and no handler was called; handlers were
// called but gave no response; or a response was given and is described.
nlohmann::json WebView::request_resource(const std::wstring& uri, int context) {
    if (closed_) return {{"error", "the view is closed"}};
    bool filtered = false;
    // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL (0) takes every kind of request.
    for (const auto& [pattern, kind] : filters_) filtered = filtered || (matches(pattern, uri) && (kind == 0 || kind == context));
    if (!filtered) return {{"filtered", false}};
    auto args = Ref<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(uri, context));
    const long handlers = raise(resource_requested_, "WebResourceRequested", static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.get()));
    nlohmann::json outcome = {{"filtered", true}, {"handlers", handlers}, {"answered", false}};
    // The cast gives null both when no response was set and when it is not this program's Response
    // class; either way "answered" stays false.
    if (auto* response = dynamic_cast<Response*>(args->response())) {
        outcome["answered"] = true;
        outcome["response"] = response->describe();
    }
    return outcome;
}

nlohmann::json WebView::post_from_page(const std::wstring& source, const std::wstring& json) {
    if (closed_) return {{"error", "the view is closed"}};
    // Before the first navigation goes through there is no page that could send a message.
    if (document_ == 0) return {{"error", "no document yet"}};
    auto args = Ref<MessageReceivedArgs>::adopt(new MessageReceivedArgs(source, json));
    const long handlers = raise(message_received_, "WebMessageReceived", static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.get()));
    return {{"handlers", handlers}, {"document", document_}};
}

// The number is used up even when a handler cancels, but source_ and document_ then stay as they
// were. If the second of three navigations is cancelled, the numbers are 1, 2 and 3, while the
// documents are 1, 1 and 2.
nlohmann::json WebView::start_navigation(const std::wstring& uri, bool user_initiated) {
    if (closed_) return {{"error", "the view is closed"}};
    const UINT64 navigation = next_navigation_++;
    auto args = Ref<NavigationStartingArgs>::adopt(new NavigationStartingArgs(uri, user_initiated, navigation));
    const long handlers = raise(navigation_starting_, "NavigationStarting", static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
    if (args->cancelled()) {
        report({{"event", "navigation_cancelled"}, {"uri", utf8(uri)}});
        return {{"cancelled", true}, {"handlers", handlers}};
    }
    source_ = uri;
    // Must come before ContentLoading is raised, so that a reply posted from that handler is filed
    // under the new document.
    ++document_;
    report({{"event", "document"}, {"uri", utf8(uri)}, {"number", document_}, {"scripts", scripts_confirmed_}});
    // The new document's content starts loading: from here on, messages and
    // replies belong to it.
    auto loading = Ref<ContentLoadingArgs>::adopt(new ContentLoadingArgs(navigation));
    raise(content_loading_, "ContentLoading", static_cast<ICoreWebView2*>(this),
          static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.get()));
    return {{"cancelled", false}, {"handlers", handlers}, {"document", document_}};
}

// Opens nothing itself; the result shows whether a handler marked the request as handled or
// supplied a window.
nlohmann::json WebView::request_new_window(const std::wstring& uri) {
    if (closed_) return {{"error", "the view is closed"}};
    auto args = Ref<NewWindowRequestedArgs>::adopt(new NewWindowRequestedArgs(uri));
    const long handlers = raise(new_window_requested_, "NewWindowRequested", static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.get()));
    return {{"handlers", handlers}, {"handled", args->handled()}, {"new_window", args->new_window_given()}};
}

// Raises the event and leaves the source, the document number and the replies alone.
nlohmann::json WebView::fail_process(int kind) {
    if (closed_) return {{"error", "the view is closed"}};
    auto args = Ref<ProcessFailedArgs>::adopt(new ProcessFailedArgs(kind));
    const long handlers = raise(process_failed_, "ProcessFailed", static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.get()));
    return {{"handlers", handlers}};
}

// Leaves an empty array rather than null, so a second call without new replies returns [].
nlohmann::json WebView::take_replies() { return std::exchange(replies_, nlohmann::json::array()); }

nlohmann::json WebView::describe() const {
    nlohmann::json filters = nlohmann::json::array();
    for (const auto& [uri, context] : filters_) filters.push_back({{"uri", utf8(uri)}, {"context", context}});
    return {{"source", utf8(source_)},
            {"document", document_},
            {"navigations", navigations_},
            {"filters", filters},
            {"scripts", scripts_.size()},
            {"scripts_confirmed", scripts_confirmed_},
            {"settings", settings_->describe()},
            {"subscribers",
             {{"NavigationStarting", navigation_starting_.list.size()},
              {"WebMessageReceived", message_received_.list.size()},
              {"NewWindowRequested", new_window_requested_.list.size()},
              {"WebResourceRequested", resource_requested_.list.size()},
              {"ProcessFailed", process_failed_.list.size()},
              {"ContentLoading", content_loading_.list.size()}}},
            {"closed", closed_}};
}

// Reached from both Close and the destructor of the controller, hence the early return. closed_ is
// set before the lists are emptied, so a call the window makes while its handlers are released is
// already refused. The recorded navigations, filters and replies stay for describe().
void WebView::close() {
    if (closed_) return;
    closed_ = true;
    navigation_starting_.list.clear();
    message_received_.list.clear();
    new_window_requested_.list.clear();
    resource_requested_.list.clear();
    process_failed_.list.clear();
    content_loading_.list.clear();
}

// ---- controller -------------------------------------------------------------

Controller::Controller(Ref<Environment> environment, HWND parent)
    : Object("Controller"), environment_(std::move(environment)), view_(Ref<WebView>::adopt(new WebView(parent))), parent_(parent) {
    // The newest controller takes over even if an earlier one is still open.
    current = this;
}

Controller::~Controller() {
    if (!closed_) report({{"event", "controller_released_open"}});
    if (current == this) current = nullptr;
    // Others may still hold references to the view, such as a queued navigation, so it is closed
    // here and not left to its own destruction.
    view_->close();
}

HRESULT Controller::get_IsVisible(BOOL* visible) {
    if (!visible) return E_POINTER;
    *visible = visible_;
    return S_OK;
}

HRESULT Controller::put_IsVisible(BOOL visible) {
    visible_ = visible != FALSE;
    return S_OK;
}

HRESULT Controller::get_Bounds(RECT* bounds) {
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
}

HRESULT Controller::put_Bounds(RECT bounds) {
    bounds_ = bounds;
    return S_OK;
}

// Counts and reports the request; the keyboard focus itself does not move.
HRESULT Controller::MoveFocus(int reason) {
    ++focus_moves_;
    report({{"event", "move_focus"}, {"reason", reason}});
    return S_OK;
}

HRESULT Controller::get_ParentWindow(HWND* parent) {
    if (!parent) return E_POINTER;
    *parent = parent_;
    return S_OK;
}

// A second call succeeds without a second report. The report tells whether the parent window still
// existed, which shows if the window closed its controller before it was destroyed.
HRESULT Controller::Close() {
    if (closed_) return S_OK;
    closed_ = true;
    view_->close();
    if (current == this) current = nullptr;
    report({{"event", "controller_closed"}, {"parent_is_window", ::IsWindow(parent_) != FALSE}});
    return S_OK;
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
    if (!view) return E_POINTER;
    *view = closed_ ? nullptr : view_.share();
    return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
}

nlohmann::json Controller::describe() const {
    return {{"visible", visible_},         {"bounds", {bounds_.left, bounds_.top, bounds_.right, bounds_.bottom}},
            {"focus_moves", focus_moves_}, {"parent_is_window", ::IsWindow(parent_) != FALSE},
            {"closed", closed_},           {"view", view_->describe()}};
}

}  // namespace standin
