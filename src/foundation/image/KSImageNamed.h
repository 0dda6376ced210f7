#pragma once

#include <memory>
#include <string>

#include "foundation/image/KSImage.h"

// Images of the bundle by name, as the platform's named images: "name"
// finds "name@3x.png", "name@2x.png" or "name.png" in the bundle folder
// (the screen's own scale first), or the file itself when the name ends in
// ".png"; a name may lead into a sub-bundle ("libKSResources.bundle/x").
// Found images are kept for later asks; nil when none exists.
std::shared_ptr<KSImage> KSImageNamed(const std::string& name);

// Whether a name taken from data may name a bundle image: letters, digits,
// "_", "-" and "." only, not empty and without "..", so it never leaves the
// bundle folder.
bool KSImageIsResourceName(const std::string& name);
