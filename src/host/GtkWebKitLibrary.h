#pragma once

// WebKitGTK, opened when the first web view is made instead of at exec (see
// platform/LibraryOnFirstUse.h): the web engine is the largest library the
// program uses, and most starts show no page. The web view's source
// includes this header in place of WebKit's own; each function named below
// then goes through an address looked up once. A WebKit function not named
// here fails the link, never the run: the program is not linked against it.

#include <webkit/webkit.h>

#include <cstddef>

// clang-format off
#define GTK_WEBKIT_FUNCTIONS(X) \
    X(webkit_navigation_action_get_navigation_type) \
    X(webkit_navigation_action_get_request) \
    X(webkit_navigation_policy_decision_get_navigation_action) \
    X(webkit_navigation_policy_decision_get_type) \
    X(webkit_policy_decision_ignore) \
    X(webkit_policy_decision_use) \
    X(webkit_uri_request_get_uri) \
    X(webkit_uri_request_new) \
    X(webkit_user_content_manager_add_script) \
    X(webkit_user_content_manager_new) \
    X(webkit_user_script_new) \
    X(webkit_user_script_unref) \
    X(webkit_web_view_can_go_back) \
    X(webkit_web_view_can_go_forward) \
    X(webkit_web_view_evaluate_javascript) \
    X(webkit_web_view_evaluate_javascript_finish) \
    X(webkit_web_view_get_snapshot) \
    X(webkit_web_view_get_snapshot_finish) \
    X(webkit_web_view_get_type) \
    X(webkit_web_view_get_uri) \
    X(webkit_web_view_go_back) \
    X(webkit_web_view_go_forward) \
    X(webkit_web_view_load_html) \
    X(webkit_web_view_load_request) \
    X(webkit_web_view_set_background_color) \
    X(webkit_web_view_stop_loading)
// clang-format on

namespace platform::host {

enum GtkWebKitFunction : size_t {
#define GTK_WEBKIT_FUNCTION_INDEX(name) GtkWebKitFunction_##name,
    GTK_WEBKIT_FUNCTIONS(GTK_WEBKIT_FUNCTION_INDEX)
#undef GTK_WEBKIT_FUNCTION_INDEX
    GtkWebKitFunctionCount
};

// The address of the function, WebKit opened on the first call.
void* gtkWebKitFunctionAddress(GtkWebKitFunction function);

} // namespace platform::host

// A name below stands for its function's address: in a call, or passed on.
#define GTK_WEBKIT_CALLED(name)                                                                    \
    (reinterpret_cast<decltype(&::name)>(                                                          \
        ::platform::host::gtkWebKitFunctionAddress(::platform::host::GtkWebKitFunction_##name)))
// clang-format off
#define webkit_navigation_action_get_navigation_type GTK_WEBKIT_CALLED(webkit_navigation_action_get_navigation_type)
#define webkit_navigation_action_get_request GTK_WEBKIT_CALLED(webkit_navigation_action_get_request)
#define webkit_navigation_policy_decision_get_navigation_action GTK_WEBKIT_CALLED(webkit_navigation_policy_decision_get_navigation_action)
#define webkit_navigation_policy_decision_get_type GTK_WEBKIT_CALLED(webkit_navigation_policy_decision_get_type)
#define webkit_policy_decision_ignore GTK_WEBKIT_CALLED(webkit_policy_decision_ignore)
#define webkit_policy_decision_use GTK_WEBKIT_CALLED(webkit_policy_decision_use)
#define webkit_uri_request_get_uri GTK_WEBKIT_CALLED(webkit_uri_request_get_uri)
#define webkit_uri_request_new GTK_WEBKIT_CALLED(webkit_uri_request_new)
#define webkit_user_content_manager_add_script GTK_WEBKIT_CALLED(webkit_user_content_manager_add_script)
#define webkit_user_content_manager_new GTK_WEBKIT_CALLED(webkit_user_content_manager_new)
#define webkit_user_script_new GTK_WEBKIT_CALLED(webkit_user_script_new)
#define webkit_user_script_unref GTK_WEBKIT_CALLED(webkit_user_script_unref)
#define webkit_web_view_can_go_back GTK_WEBKIT_CALLED(webkit_web_view_can_go_back)
#define webkit_web_view_can_go_forward GTK_WEBKIT_CALLED(webkit_web_view_can_go_forward)
#define webkit_web_view_evaluate_javascript GTK_WEBKIT_CALLED(webkit_web_view_evaluate_javascript)
#define webkit_web_view_evaluate_javascript_finish GTK_WEBKIT_CALLED(webkit_web_view_evaluate_javascript_finish)
#define webkit_web_view_get_snapshot GTK_WEBKIT_CALLED(webkit_web_view_get_snapshot)
#define webkit_web_view_get_snapshot_finish GTK_WEBKIT_CALLED(webkit_web_view_get_snapshot_finish)
#define webkit_web_view_get_type GTK_WEBKIT_CALLED(webkit_web_view_get_type)
#define webkit_web_view_get_uri GTK_WEBKIT_CALLED(webkit_web_view_get_uri)
#define webkit_web_view_go_back GTK_WEBKIT_CALLED(webkit_web_view_go_back)
#define webkit_web_view_go_forward GTK_WEBKIT_CALLED(webkit_web_view_go_forward)
#define webkit_web_view_load_html GTK_WEBKIT_CALLED(webkit_web_view_load_html)
#define webkit_web_view_load_request GTK_WEBKIT_CALLED(webkit_web_view_load_request)
#define webkit_web_view_set_background_color GTK_WEBKIT_CALLED(webkit_web_view_set_background_color)
#define webkit_web_view_stop_loading GTK_WEBKIT_CALLED(webkit_web_view_stop_loading)
// clang-format on

// WebKit's own casts are inline functions that call the type functions
// directly; these check the same through the addresses above.
#undef WEBKIT_WEB_VIEW
#define WEBKIT_WEB_VIEW(object) \
    G_TYPE_CHECK_INSTANCE_CAST((object), webkit_web_view_get_type(), WebKitWebView)
#undef WEBKIT_NAVIGATION_POLICY_DECISION
#define WEBKIT_NAVIGATION_POLICY_DECISION(object)                                                  \
    G_TYPE_CHECK_INSTANCE_CAST((object), webkit_navigation_policy_decision_get_type(),             \
                               WebKitNavigationPolicyDecision)
