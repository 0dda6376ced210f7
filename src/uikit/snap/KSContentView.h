#pragma once

#include "platform/graphics/GraphicsTypes.h"

// A view that can be shown as the content of a panel: it answers the size
// it wants for the size offered to it. Adopted by views (a view class
// derives from both platform::View and this).
class KSContentView {
public:
    virtual ~KSContentView() = default;
    virtual platform::Size contentSizeThatFits(platform::Size size) = 0;
};
