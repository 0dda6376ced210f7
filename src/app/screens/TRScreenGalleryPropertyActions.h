#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The bulk property panel over placemarks of a fixture store, empty and
// filled in; its load panel of saved settings with and without details;
// the action sheet of an attached file.
namespace TRScreenGalleryPropertyActions {

void bulkPanel(platform::View& root, platform::TestDriver& driver);
void bulkPanelFilled(platform::View& root, platform::TestDriver& driver);
void bulkSettingsLoad(platform::View& root, platform::TestDriver& driver);
void bulkSettingsLoadDetails(platform::View& root, platform::TestDriver& driver);
void attachmentSheet(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryPropertyActions
