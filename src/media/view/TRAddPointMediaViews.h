#pragma once

// Binds the add-point screen's makers (location/ui/TRAddPointSeams.h): its
// photo area is the media views' photo cell content, and a tapped photo
// opens the presentation screen media picking is bound to. Main thread,
// at start-up.
void TRAddPointBindMediaViews();
