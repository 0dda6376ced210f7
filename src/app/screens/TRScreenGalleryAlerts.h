#pragma once

#include "ui/TestDriver.h"
#include "ui/View.h"

// The gallery's screens of pop-up alerts and the tips panel: alerts of one,
// two and three buttons, an action sheet and a tips panel over a screen.
namespace TRScreenGalleryAlerts {

void alertOneButton(platform::View& root, platform::TestDriver& driver);
void alertTwoButtons(platform::View& root, platform::TestDriver& driver);
void alertThreeButtons(platform::View& root, platform::TestDriver& driver);
void actionSheet(platform::View& root, platform::TestDriver& driver);
void tipsPanel(platform::View& root, platform::TestDriver& driver);

} // namespace TRScreenGalleryAlerts
