#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's rule pictures: a feature-class rule's screen editing its
// coloured condition, and the style-ID picker of a point class with two
// styles already set.
namespace TRScreenGalleryStyleRules {

void ruleCondition(platform::View& root, platform::TestDriver& driver);
void styleIDPicker(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryStyleRules
