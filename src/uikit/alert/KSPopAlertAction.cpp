/*
 * Builds alert buttons. The static functions all end in the one constructor, and the shorter ones
 * fill in what their caller leaves out. A new action starts enabled, since no constructor argument
 * covers that flag.
 */
#include "uikit/alert/KSPopAlertAction.h"

#include <utility>

KSPopAlertAction::KSPopAlertAction(std::string title, int32_t style, platform::Value data,
                                   Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)),
      data_(std::move(data)) {}

std::shared_ptr<KSPopAlertAction> KSPopAlertAction::actionWithTitleHandler(const std::string& title,
                                                                           Handler handler) {
    // No style or payload was given, so the default style and an empty Value stand in. The handler
    // was taken by value and is moved on, which spares a second copy of what it captured.
    return std::make_shared<KSPopAlertAction>(title, KSPopAlertActionStyleDefault,
                                              platform::Value(), std::move(handler));
}

std::shared_ptr<KSPopAlertAction>
KSPopAlertAction::actionWithTitleStyleHandler(const std::string& title, int32_t style,
                                              Handler handler) {
    return std::make_shared<KSPopAlertAction>(title, style, platform::Value(), std::move(handler));
}

std::shared_ptr<KSPopAlertAction>
KSPopAlertAction::actionWithTitleStyleDataHandler(const std::string& title, int32_t style,
                                                  platform::Value data, Handler handler) {
    return std::make_shared<KSPopAlertAction>(title, style, std::move(data), std::move(handler));
}
