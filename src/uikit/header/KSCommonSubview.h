#pragma once

#include "platform/graphics/GraphicsTypes.h"

// What a screen's header or tool bar tells the screen's layout: how tall it
// wants to be, whether it floats over the content and whether it shows.
class KSCommonSubview {
public:
    virtual ~KSCommonSubview() = default;
    virtual double heightThatFitsBoundSize(platform::Size size) = 0;
    virtual bool isFloating() const = 0;
    virtual bool isVisible() const = 0;
    virtual void setIsVisible(bool visible) = 0;
};
