#pragma once

#include <functional>
#include <memory>
#include <string_view>

class KSImage;

// The images of the application bundle that items show ("list_icon_unknown",
// "folder_icon_temp", ...). The UI kit installs the loader at launch; until
// then, and for names the bundle lacks, the answer is none.
using TRBundleImageLoader = std::function<std::shared_ptr<KSImage>(std::string_view name)>;
void TRSetBundleImageLoader(TRBundleImageLoader loader);
std::shared_ptr<KSImage> TRBundleImageNamed(std::string_view name);
