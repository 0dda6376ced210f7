#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/GraphicsTypes.h"
#include "uikit/views/KSTableViewCellContentView.h"

class KSMediaItem;
class TRMapDirectionStepAnnotation;
namespace platform {
class TableViewCell;
class View;
class ViewController;
} // namespace platform

// What the detail screen needs of the folders above it (the media views,
// the route step cell, the main screen), reached through makers the program
// binds at start-up. Unbound, the screen gets plain stand-ins: a photo
// record that draws nothing, step rows of 44 points, no main screen.

// The photo view of section 1.
class TRDetailImageContent : public KSTableViewCellContentView {
public:
    virtual std::shared_ptr<platform::View> view() = 0;
    virtual std::shared_ptr<KSMediaItem> mediaItem() const = 0;
    virtual void setMediaItem(const std::shared_ptr<KSMediaItem>& media) = 0;
    // The media has something to show.
    virtual bool hasMediaContent() const = 0;
};
using TRDetailImageContentMaker = std::function<std::shared_ptr<TRDetailImageContent>(
    const platform::Rect& frame, const std::optional<std::string>& title)>;
void TRDetailSetImageContentMaker(TRDetailImageContentMaker maker);
// The bound maker's view, or the stand-in.
std::shared_ptr<TRDetailImageContent>
TRDetailMakeImageContent(const platform::Rect& frame, const std::optional<std::string>& title);

// The cell and height of a route's step row.
struct TRDetailStepCellBinding {
    std::function<std::shared_ptr<platform::TableViewCell>(
        const std::string& reuseIdentifier,
        const std::shared_ptr<TRMapDirectionStepAnnotation>& step, bool displayRoute)>
        makeCell;
    std::function<double(double width, const TRMapDirectionStepAnnotation& step, bool displayRoute)>
        bestHeight;
};
void TRDetailSetStepCellBinding(TRDetailStepCellBinding binding);
const TRDetailStepCellBinding& TRDetailStepCellBindingBound();

// The application's main screen and the pop to the root of its navigation.
class TRDetailAppShell {
public:
    virtual ~TRDetailAppShell() = default;
    virtual std::shared_ptr<platform::ViewController> mainViewController() = 0;
    virtual void popTopViewControllerToRootAnimated(bool animated) = 0;
};
void TRDetailSetAppShell(std::shared_ptr<TRDetailAppShell> shell);
std::shared_ptr<TRDetailAppShell> TRDetailAppShellBound();
