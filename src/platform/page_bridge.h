// The web side of the platform: one web context with the custom scheme that
// serves the embedded pages, a web view per window, commands from pages with
// their replies, and events to the pages that listen for them.
#pragma once

#include "platform/gobject_ref.h"
#include "platform/gtk_platform.h"

#include <webkit2/webkit2.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvel::platform {

class PageBridge {
public:
    explicit PageBridge(GtkPlatform& platform);
    ~PageBridge();

    // A web view for the window labelled `label`, showing `page` ("index.html").
    WebKitWebView* create_view(const std::string& label, const std::string& page);
    // The window's page is gone: forget its listeners.
    void forget(const std::string& label);

    // Main thread: runs the event in every page listening for it; with a
    // target, only in that window.
    void deliver(const std::string& event, const std::string& payload_json, const std::string& target = {});

    // Main thread: the platform's own commands ("event:listen", ...). Returns
    // false when `call.command` is not one of them.
    bool handle_platform_command(const CommandCall& call, const std::shared_ptr<Reply>& reply);

private:
    struct View {
        GObjectRef<WebKitWebView> view;
        GObjectRef<WebKitUserContentManager> content;
        // Handlers with this bridge as their data, gone with the view.
        std::vector<SignalConnection> signals;
        // event name -> listener ids registered by the page
        std::map<std::string, std::set<long long>> listeners;
    };

    static void serve(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

    std::string label_of(WebKitUserContentManager* manager) const;
    std::string label_of(WebKitWebView* view) const;
    bool allowed_uri(const char* uri) const;

    GtkPlatform& platform_;
    GObjectRef<WebKitWebContext> context_;
    std::vector<SignalConnection> context_signals_;
    std::map<std::string, View> views_;
};

}  // namespace korvel::platform
