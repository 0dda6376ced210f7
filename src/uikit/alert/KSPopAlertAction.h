/*
 * Holds what one alert button needs as plain mutable state, shared through shared_ptr. The alert
 * controller and its caller therefore see the same object, and a change made through one pointer
 * shows through the others. Nothing here runs the handler; whoever closes the alert reads it and
 * calls it.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Value.h"

enum KSPopAlertActionStyle : int32_t {
    KSPopAlertActionStyleDefault = 0,
    KSPopAlertActionStyleCancel = 1,
    KSPopAlertActionStyleDestructive = 2,
};

// One button of a pop-up alert: its title, style, the handler that runs when
// this button closes the alert, whether it is enabled, and a payload of the
// caller's that the alert never reads.
class KSPopAlertAction {
public:
    using Handler = std::function<void()>;

    KSPopAlertAction(std::string title, int32_t style, platform::Value data, Handler handler);

    static std::shared_ptr<KSPopAlertAction> actionWithTitleHandler(const std::string& title,
                                                                    Handler handler);
    static std::shared_ptr<KSPopAlertAction>
    actionWithTitleStyleHandler(const std::string& title, int32_t style, Handler handler);
    static std::shared_ptr<KSPopAlertAction>
    actionWithTitleStyleDataHandler(const std::string& title, int32_t style, platform::Value data,
                                    Handler handler);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    int32_t style() const { return style_; }
    void setStyle(int32_t style) { style_ = style; }
    // May be empty, and calling an empty std::function throws, so test it first. The reference
    // shows later setHandler calls; copy it before running code that could replace it.
    const Handler& handler() const { return handler_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    bool enable() const { return enable_; }
    void setEnable(bool enable) { enable_ = enable; }
    const platform::Value& data() const { return data_; }
    void setData(platform::Value data) { data_ = std::move(data); }

private:
    std::string title_;
    // A plain integer, stored without checking that it is one of the enum's values.
    int32_t style_ = KSPopAlertActionStyleDefault;
    Handler handler_;
    bool enable_ = true;
    platform::Value data_;
};

using KSPopAlertActions = std::vector<std::shared_ptr<KSPopAlertAction>>;
