#pragma once

#include <functional>
#include <memory>
#include <string_view>

class KSImage;

// The images of the application bundle that items show ("list_icon_unknown",
// "folder_icon_temp", ...), read from the bundle folder; a loader set here
// answers instead (tests use it to see which names are asked). None for
// names the bundle lacks.
using TRBundleImageLoader = std::function<std::shared_ptr<KSImage>(std::string_view name)>;
void TRSetBundleImageLoader(TRBundleImageLoader loader);
std::shared_ptr<KSImage> TRBundleImageNamed(std::string_view name);
