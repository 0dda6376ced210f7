#pragma once

#include <functional>
#include <memory>

#include "ui/Button.h"

// The quit button of the top drop banners: the localised "DropPanel_Quit"
// in the scheme's action colour (highlighted as the scheme darkens it); a
// tap calls `onClick`. `target` is the banner that owns the button.
std::shared_ptr<platform::Button> TRBannerCloseButton(const void* target,
                                                      std::function<void()> onClick);
