#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ViewController.h"

class KSMediaItem;
class KSMediaItemGroup;

// The album picker the main screen opens to put an album's photos on the
// map (all media of the chosen album). It is made here, apart from the main
// screen's sources: the screen answers the picker through blocks, so it needs
// none of the picker's own declarations.
struct TRMainAlbumPicker {
    using Picked = std::function<void(const std::vector<std::shared_ptr<KSMediaItem>>& medias,
                                      const std::shared_ptr<KSMediaItemGroup>& group)>;
    std::shared_ptr<platform::ViewController> picker;
    // The picker does not retain its delegate: the opener keeps this while
    // the picker may answer.
    std::shared_ptr<void> delegate;
};

// Mode "all media of an album", the photo filter of the map, with the footer.
// A cancel (back, or a library the program may not read) goes to
// `cancelled`; without one the picker pops itself.
TRMainAlbumPicker TRMainMakeAlbumPicker(const std::string& footer, TRMainAlbumPicker::Picked picked,
                                        std::function<void()> cancelled = nullptr);
