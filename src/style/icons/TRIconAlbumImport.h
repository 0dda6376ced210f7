#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/media/KSMediaItem.h"

class TRBasicViewController;

// Taking an icon's picture from the album, for the icon library and the
// icon editor. The picker is closed back to the screen; the last picked
// item is copied to a temporary file of the import folder under a progress
// panel titled progressTitle whose cancel stops the copy. Then on the main
// queue onFile gets the copy (it may move it away); a failure shows
// "ChooseIcon_Add_Icon_Failed_TT" / "ChooseIcon_Add_Icon_Failed_MSG" on the
// screen and a cancel shows nothing. The temporary file goes afterwards
// whatever happened, also when the screen has gone meanwhile (then nothing
// is called).
void TRIconImportAlbumPickInScreen(const std::shared_ptr<TRBasicViewController>& screen,
                                   const std::vector<std::shared_ptr<KSMediaItem>>& medias,
                                   const std::string& progressTitle,
                                   std::function<void(const std::string& path)> onFile);
