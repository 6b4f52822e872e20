/*
 * Serves the embedded pages through a custom scheme on one ephemeral web context, builds one web
 * view per window label, and carries commands from pages to the platform and events back to them.
 * Each label's entry in views_ holds its view, its content manager, its signal connections and its
 * listener ids, and handlers find the label again by searching those pointers. A page message
 * becomes a CommandCall, which is passed to the platform's dispatch with a ScriptReply that may be
 * answered from any thread. handle_platform_command answers the bridge's own commands, and deliver
 * runs one script per listening id. Loading and navigation are limited to URIs that begin with the
 * configured page origin.
 */
#include "platform/page_bridge.h"

#include "json/strict_json.h"
#include "platform/page_start_trace.h"
#include "platform/startup_trace.h"

#include <cstring>

namespace korvel::platform {
namespace {

// kScheme is registered on the context and marked secure. kHandler names the script message
// handler, and the "::korvel" detail in create_view's message connection must match it, or
// messages would reach no handler.
constexpr const char* kScheme = "korvel";
constexpr const char* kHandler = "korvel";

// The extension is whatever follows the last dot of the whole path, and the comparison is
// case-sensitive. "app.min.js" gives "js", "logo.PNG" gives octet-stream, a path with no dot gives
// "" and therefore octet-stream, and "/v1.2/file" gives "2/file", which is also octet-stream.
std::string content_type_for(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "html") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "woff2") return "font/woff2";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "json" || ext == "map") return "application/json";
    return "application/octet-stream";
}

// A reply that may be given from any thread; it is handed to the page on the
// main thread.
using ScriptMessageReplyRef =
    CountedRef<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

// A reply that may be given from any thread; it is handed to the page on the
// main thread.
class ScriptReply final : public Reply, public std::enable_shared_from_this<ScriptReply> {
public:
    // Both references are shared rather than adopted, so the reply and the JS context outlive the
    // signal handler that created this object.
    ScriptReply(GtkPlatform& platform, WebKitScriptMessageReply* reply, JSCContext* context)
        : platform_(platform),
          reply_(ScriptMessageReplyRef::share(reply)),
          context_(GObjectRef<JSCContext>::share(context)) {}

    // When the last owner drops the object off the main thread, both references are moved into an
    // empty task posted to the main loop, so they are released with that task instead of on this
    // thread.
    ~ScriptReply() override {
        // Both references belong to the main thread, like every use of them.
        if (!platform_.on_main_thread())
            platform_.post([reply = std::move(reply_), context = std::move(context_)] {});
    }

    // The value is serialized to text on the calling thread. On the main thread it is rebuilt as a
    // JS value in the page's own context and returned, so ok({"a":1}) resolves the page's call
    // with the object {a:1}.
    void ok(nlohmann::ordered_json value) override {
        answer([value = value.dump()](WebKitScriptMessageReply* reply, JSCContext* context) {
            auto result = GObjectRef<JSCValue>::adopt(jsc_value_new_from_json(context, value.c_str()));
            webkit_script_message_reply_return_value(reply, result.get());
        });
    }

    // The page's call is rejected with this message instead of receiving a value.
    void error(std::string message) override {
        answer([message = std::move(message)](WebKitScriptMessageReply* reply, JSCContext*) {
            webkit_script_message_reply_return_error_message(reply, message.c_str());
        });
    }

private:
    // On the main thread the answer runs at once; otherwise it is posted. shared_from_this
    // requires that a shared_ptr owns this object, which on_message ensures with make_shared.
    template <class F>
    void answer(F give) {
        // This object stays alive until the main thread has answered.
        auto task = [self = shared_from_this(), give = std::move(give)] {
            give(self->reply_.get(), self->context_.get());
        };
        if (platform_.on_main_thread()) task();
        else platform_.post(std::move(task));
    }

    GtkPlatform& platform_;
    // Both references are used only inside main-thread tasks, never from the thread that answers.
    ScriptMessageReplyRef reply_;
    GObjectRef<JSCContext> context_;
};

// Whether the system asks for the dark scheme, as the engine decides it for
// the pages' prefers-color-scheme: a dark variant asked for in the settings, or
// a theme whose name ends in "-dark" or ":dark" (also through GTK_THEME).
bool system_prefers_dark() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    char* theme = nullptr;
    // g_object_get hands back a newly allocated copy of the theme name, which theme_name takes
    // over.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    const GText theme_name(theme);
    const auto dark_name = [](const char* name) {
        return name && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, ":dark"));
    };
    // Example: a theme named "Adwaita-dark" gives true, as does GTK_THEME set to "Adwaita:dark".
    // "Adwaita" with the prefer-dark flag off and GTK_THEME unset gives false.
    return prefer_dark || dark_name(theme_name.get()) || dark_name(g_getenv("GTK_THEME"));
}

// The colour is read as 0xRRGGBB and the top byte is ignored. 0x1e1e2e gives r = g = 30/255 ≈
// 0.118, b = 46/255 ≈ 0.180, and alpha is always fully opaque.
GdkRGBA rgba_of(std::uint32_t rgb) {
    return GdkRGBA{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

}  // namespace

PageBridge::PageBridge(GtkPlatform& platform) : platform_(platform) {
    // An ephemeral context keeps no website data on disk. `this` is the scheme handler's data, so
    // the bridge must outlive every request the context can still make.
    context_ = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    webkit_web_context_register_uri_scheme(context_.get(), kScheme, &PageBridge::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    // As secure and CORS-enabled, pages served from the scheme count as a secure origin and can be
    // fetched by cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    trace_web_process_launch(context_.get());
    // Automation is allowed only when the option asks for it. Its session handler is kept in
    // context_signals_, which lives as long as the bridge.
    if (platform.options().automation) {
        webkit_web_context_set_automation_allowed(context_.get(), TRUE);
        context_signals_.emplace_back(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }
}

PageBridge::~PageBridge() = default;

WebKitWebView* PageBridge::create_view(const std::string& label, const std::string& page) {
    // operator[] either creates the label's entry or reuses it. On reuse, the old listeners and
    // connections are dropped before the view and manager are replaced.
    View& v = views_[label];
    v.listeners.clear();
    v.signals.clear();
    v.content = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The handler is registered in the default script world, because the world name is null.
    webkit_user_content_manager_register_script_message_handler_with_reply(v.content.get(), kHandler, nullptr);
    v.signals.emplace_back(v.content.get(), "script-message-with-reply-received::korvel", G_CALLBACK(on_message), this);

    // Developer extras follow the option, and pages can neither open windows by script nor
    // navigate back and forward by gesture.
    const bool dev = platform_.options().developer_tools;
    auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new_with_settings(
        "enable-developer-extras", dev, "javascript-can-open-windows-automatically", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, "default-charset", "utf-8", nullptr));
    // The view is floating until its window takes it; this reference is the bridge's own.
    v.view = GObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", v.content.get(), "settings",
        settings.get(), "is-controlled-by-automation", platform_.options().automation ? TRUE : FALSE, nullptr)));
    WebKitWebView* view = v.view.get();
    // Until the page paints, the view shows the page's own background, not white.
    const auto& options = platform_.options();
    // The colour is chosen once, when the view is created, so a later change of theme does not
    // update it.
    const GdkRGBA background =
        rgba_of(system_prefers_dark() ? options.page_background_dark : options.page_background_light);
    webkit_web_view_set_background_color(view, &background);

    // These connections have the bridge as their data, so they are kept in the entry and dropped
    // with it.
    v.signals.emplace_back(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    v.signals.emplace_back(view, "load-changed", G_CALLBACK(on_load_changed), this);
    // A page closed by the engine (window.close() of a driven session) closes its window.
    v.signals.emplace_back(view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer data) {
                               auto* self = static_cast<PageBridge*>(data);
                               // If the label has no window, for example after forget, the close
                               // does nothing.
                               if (auto window = self->platform_.find_window(self->label_of(view))) window->close();
                           }),
                           this);
    // Without developer tools, returning TRUE suppresses the context menu. The handler uses no
    // data, so it needs no entry in v.signals.
    if (!dev) g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                                     WebKitHitTestResult*, gpointer) -> gboolean {
                                   return TRUE;
                               }),
                               nullptr);
    trace_page_start(view);
    webkit_web_view_load_uri(view, (platform_.options().page_origin + page).c_str());
    startup_trace::mark("page load requested");
    return view;
}

// Erasing the entry drops its listeners, its signal connections, and the bridge's references to
// the view and content manager.
void PageBridge::forget(const std::string& label) { views_.erase(label); }

// This is a linear search over all views; an unknown manager gives an empty label.
std::string PageBridge::label_of(WebKitUserContentManager* manager) const {
    for (const auto& [label, v] : views_)
        if (v.content.get() == manager) return label;
    return {};
}

std::string PageBridge::label_of(WebKitWebView* view) const {
    for (const auto& [label, v] : views_)
        if (v.view.get() == view) return label;
    return {};
}

bool PageBridge::allowed_uri(const char* uri) const {
    const std::string& origin = platform_.options().page_origin;
    return uri && std::strncmp(uri, origin.c_str(), origin.size()) == 0;
}

void PageBridge::serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<PageBridge*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string path = webkit_uri_scheme_request_get_path(request);
    std::optional<std::string> bytes;
    // An asset is looked up only for URIs inside the origin, and only when a finder is set. Every
    // other request ends below as "not found".
    if (self->allowed_uri(uri) && self->platform_.options().find_asset) bytes = self->platform_.options().find_asset(path);
    if (!bytes) {
        GErrorOwned error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const auto size = static_cast<gint64>(bytes->size());
    // g_bytes_new copies the data, so the response does not depend on `bytes` after this function
    // returns.
    GBytesOwned body(g_bytes_new(bytes->data(), bytes->size()));
    auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
    auto response = GObjectRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    const std::string type = content_type_for(path);
    // Only text types get a charset: "app.css" is sent as "text/css; charset=utf-8", while
    // "logo.png" stays "image/png".
    const std::string content_type =
        type == "text/html" || type == "text/css" || type == "text/javascript" ? type + "; charset=utf-8" : type;
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With "nosniff" the engine reads the type from this header, not from the
    // response's content type: without it no stylesheet would apply.
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // The policy is asked for each path, so different assets can carry different policies.
    if (const auto& policy = self->platform_.options().content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", policy(path).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Because nothing is cached, every reload asks serve again.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Requests for new windows are always refused. Navigations outside the origin are refused as well.
// Returning FALSE leaves every other decision, including responses, to the engine's default
// handling.
gboolean PageBridge::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
    auto* self = static_cast<PageBridge*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!self->allowed_uri(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// Only a commit matters here: the new document must register its listeners again, so ids left from
// the old page would otherwise receive events.
void PageBridge::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // A new document starts without listeners.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<PageBridge*>(data);
    auto it = self->views_.find(self->label_of(view));
    if (it != self->views_.end()) it->second.listeners.clear();
}

// A message is expected to look like {"command":"app:name","args":{...}}. The reply is created
// first, so every path, even an invalid message, answers the page. Returning TRUE tells the engine
// the reply is taken care of.
gboolean PageBridge::on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto* self = static_cast<PageBridge*>(data);
    auto answer = std::make_shared<ScriptReply>(self->platform_, reply, jsc_value_get_context(message));
    const std::string window = self->label_of(manager);

    const GText text(jsc_value_to_json(message, 0));
    const auto read = json::read_strict(text ? text.get() : "");
    if (!read || !read.value->is_object() || !read.value->contains("command") || !(*read.value)["command"].is_string()) {
        answer->error("invalid command message");
        return TRUE;
    }
    CommandCall call;
    call.command = (*read.value)["command"].get<std::string>();
    call.window = window;
    // Missing or non-object args become {}. For example, {"command":"app:name","args":5}
    // dispatches with args {}.
    call.args = read.value->value("args", nlohmann::json::object());
    if (!call.args.is_object()) call.args = nlohmann::json::object();
    self->platform_.dispatch_command(window, call, answer);
    return TRUE;
}

// Commands are matched by exact name. Every matched command is answered here and returns true; any
// other name returns false without touching the reply.
bool PageBridge::handle_platform_command(const CommandCall& call, const std::shared_ptr<Reply>& reply) {
    const auto& args = call.args;
    auto view = views_.find(call.window);
    if (call.command == "event:listen" || call.command == "event:unlisten") {
        if (!args.contains("event") || !args["event"].is_string() || !args.contains("id") || !args["id"].is_number_integer()) {
            reply->error("invalid arguments for " + call.command);
            return true;
        }
        // For an unknown window the call still succeeds, but nothing is recorded. The ids form a
        // set, so listening twice with id 3 keeps a single 3.
        if (view != views_.end()) {
            auto& ids = view->second.listeners[args["event"].get<std::string>()];
            if (call.command == "event:listen") ids.insert(args["id"].get<long long>());
            else ids.erase(args["id"].get<long long>());
        }
        // Listening answers with the id that was given; unlistening answers with null.
        reply->ok(call.command == "event:listen" ? args["id"] : nlohmann::json(nullptr));
        return true;
    }
    if (call.command == "event:emit" || call.command == "event:emit_to") {
        if (!args.contains("event") || !args["event"].is_string()) {
            reply->error("invalid arguments for " + call.command);
            return true;
        }
        // emit_to with no "target" gives an empty target, which deliver treats as every window, so
        // it behaves like event:emit.
        const std::string target = call.command == "event:emit_to" ? args.value("target", std::string()) : std::string();
        deliver(args["event"].get<std::string>(), args.value("payload", nlohmann::json(nullptr)).dump(), target);
        reply->ok(nullptr);
        return true;
    }
    if (call.command == "window:close") {
        // On the main thread ok answers at once, so the reply is handed over before the window and
        // its page are closed.
        reply->ok(nullptr);
        if (auto window = platform_.find_window(call.window)) window->close();
        return true;
    }
    if (call.command == "process:restart") {
        reply->ok(nullptr);
        // The reply goes out first here too, before the restart is started.
        platform_.restart();
        return true;
    }
    if (call.command == "app:version" || call.command == "app:name") {
        reply->ok(call.command == "app:version" ? platform_.options().app_version : platform_.options().app_name);
        return true;
    }
    return false;
}

void PageBridge::deliver(const std::string& event, const std::string& payload_json, const std::string& target) {
    // The event name is JSON-encoded so that quotes in it cannot break the script, and the payload
    // is inserted as JSON text that is already serialized. Event "saved" with id 3 and payload
    // {"n":1} runs window.__korvelEvent&&window.__korvelEvent(3,"saved",{"n":1}).
    const std::string name = nlohmann::json(event).dump();
    for (auto& [label, v] : views_) {
        if (!target.empty() && label != target) continue;
        auto it = v.listeners.find(event);
        if (it == v.listeners.end()) continue;
        for (long long id : it->second) {
            const std::string script = "window.__korvelEvent&&window.__korvelEvent(" + std::to_string(id) + "," + name +
                                       "," + payload_json + ")";
            // No callback is given, so the script's result and any error are discarded. The guard
            // on window.__korvelEvent makes a page without it do nothing.
            webkit_web_view_evaluate_javascript(v.view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

using ApplicationInfoRef = CountedRef<WebKitApplicationInfo, webkit_application_info_ref, webkit_application_info_unref>;

void PageBridge::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<PageBridge*>(data);
    // The application info names the application for the automation session, and the reference is
    // dropped when this handler returns.
    const auto info = ApplicationInfoRef::adopt(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), "korvel-workspace");
    webkit_automation_session_set_application_info(session, info.get());
    self->context_signals_.emplace_back(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* PageBridge::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    // A session drives the application's own windows, starting with "main".
    auto* self = static_cast<PageBridge*>(data);
    // Every request for a new view gets the "main" window's view, or null when there is no such
    // window.
    auto it = self->views_.find("main");
    return it == self->views_.end() ? nullptr : it->second.view.get();
}

}  // namespace korvel::platform
