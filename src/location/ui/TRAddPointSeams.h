#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/View.h"
#include "uikit/views/KSTableViewCellContentView.h"

class KSMediaItem;
namespace platform {
class ViewController;
} // namespace platform

// What the add-point screen needs of the media views above this floor: the
// photo area of its photo row and the presentation screen of a photo,
// reached through makers media binds at start-up. Unbound, the photo area
// is a plain record that keeps the media and draws nothing, and a tapped
// photo opens nothing.

// The photo area: at most one media item, with an add button while it has
// none.
class TRAddPointPhotoArea : public KSTableViewCellContentView {
public:
    virtual std::shared_ptr<platform::View> view() = 0;
    virtual std::shared_ptr<KSMediaItem> media() const = 0;
    virtual void setMedia(const std::shared_ptr<KSMediaItem>& media) = 0;
};

// What the photo area reports (its add button, a tap on the photo) and the
// screen a video of it plays from.
struct TRAddPointPhotoAreaActions {
    std::function<void()> didClickAdd;
    std::function<void()> didTapImage;
    std::function<std::shared_ptr<platform::ViewController>()> playerPresenter;
};
using TRAddPointPhotoAreaMaker = std::function<std::shared_ptr<TRAddPointPhotoArea>(
    const platform::Rect& frame, const std::string& title, const platform::EdgeInsets& insets,
    TRAddPointPhotoAreaActions actions)>;
void TRAddPointSetPhotoAreaMaker(TRAddPointPhotoAreaMaker maker);
// The bound maker's area, or the plain stand-in.
std::shared_ptr<TRAddPointPhotoArea> TRAddPointMakePhotoArea(const platform::Rect& frame,
                                                             const std::string& title,
                                                             const platform::EdgeInsets& insets,
                                                             TRAddPointPhotoAreaActions actions);

// The presentation screen showing one photo.
using TRAddPointMediaPresenterMaker =
    std::function<std::shared_ptr<platform::ViewController>(const std::shared_ptr<KSMediaItem>&)>;
void TRAddPointSetMediaPresenterMaker(TRAddPointMediaPresenterMaker maker);
// The screen, or nil when no maker is bound.
std::shared_ptr<platform::ViewController>
TRAddPointMakeMediaPresenter(const std::shared_ptr<KSMediaItem>& media);
