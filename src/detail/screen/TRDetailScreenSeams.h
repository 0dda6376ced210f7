#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"
#include "uikit/views/KSTableViewCellContentView.h"

class KSMediaItem;
class TRBasicViewController;
class TRItem;
class TRMapAnnotation;
class TRMapDirectionStepAnnotation;
class TRMapItem;
class TRShadowMenuCell;
class TRUserFeatureClass;
namespace platform {
class NavigationController;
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
    // The adding state: set while the user adds media from this view.
    virtual bool isSelected() const { return selected_; }
    virtual void setSelectedAnimated(bool selected, bool animated) {
        (void)animated;
        selected_ = selected;
    }
    // What the view's add button and a tap on its media run (the screen's
    // handlers); the view reports through clickAdd and tapImage.
    void setActions(std::function<void()> onAdd, std::function<void()> onTap) {
        onAdd_ = std::move(onAdd);
        onTap_ = std::move(onTap);
    }
    void clickAdd() {
        if (onAdd_)
            onAdd_();
    }
    void tapImage() {
        if (onTap_)
            onTap_();
    }
    // The screen a video of the view plays from (the detail screen itself).
    void setPlayerPresenter(std::function<std::shared_ptr<platform::ViewController>()> presenter) {
        playerPresenter_ = std::move(presenter);
    }
    std::shared_ptr<platform::ViewController> playerPresenter() const {
        return playerPresenter_ ? playerPresenter_() : nullptr;
    }

private:
    bool selected_ = false;
    std::function<void()> onAdd_;
    std::function<void()> onTap_;
    std::function<std::shared_ptr<platform::ViewController>()> playerPresenter_;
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
    // A reused step row takes another step, and the marks of the step the
    // route is at and of the one picked.
    std::function<void(platform::TableViewCell& cell,
                       const std::shared_ptr<TRMapDirectionStepAnnotation>& step, bool displayRoute)>
        setStep;
    std::function<void(platform::TableViewCell& cell, bool isCurrent, bool isSelected)> markStep;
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

// The GPS track recorder: whether an item is the track being recorded, whether
// recording has stopped, and forgetting the recording once it is saved.
// Unbound, no item is the recording track.
class TRDetailTrackRecorder {
public:
    virtual ~TRDetailTrackRecorder() = default;
    virtual bool isCurrentTrackingPath(const std::shared_ptr<TRItem>& item) = 0;
    virtual bool isStopped() = 0;
    virtual void removeAllData() = 0;
};
void TRDetailSetTrackRecorder(std::shared_ptr<TRDetailTrackRecorder> recorder);
std::shared_ptr<TRDetailTrackRecorder> TRDetailTrackRecorderBound();

// The footer tool bar's reach: the main screen's item menu entries (nil when
// it gives none), the route hand-off to other navigation apps, the street
// view and the item share sheet. Unbound, the more menu stays empty and
// share does nothing.
struct TRDetailToolBarBinding {
    std::function<std::shared_ptr<TRShadowMenuCell>(uint32_t entryID,
                                                    const std::shared_ptr<TRMapItem>& item)>
        toolMenuCell;
    std::function<void(const std::shared_ptr<TRMapAnnotation>& item,
                       platform::ViewController* screen,
                       const std::shared_ptr<platform::View>& anchor)>
        showRouteToOtherApps;
    std::function<void(const std::shared_ptr<TRMapAnnotation>& item,
                       const std::shared_ptr<platform::NavigationController>& navigation)>
        showStreetView;
    std::function<void(const std::shared_ptr<TRItem>& item,
                       const std::shared_ptr<TRBasicViewController>& screen,
                       const std::shared_ptr<platform::View>& anchor)>
        shareItem;
};
void TRDetailSetToolBarBinding(TRDetailToolBarBinding binding);
TRDetailToolBarBinding TRDetailToolBarBindingBound();

// The screens the title view's icon opens: the item style editor (edit
// mode, whether the caller is editing) and the item's icon chooser, whose
// block gets a newly chosen icon id. Unbound, or a maker answering nil, the
// tap opens nothing.
struct TRDetailStyleEditingBinding {
    std::function<std::shared_ptr<platform::ViewController>(const std::shared_ptr<TRItem>& item,
                                                            uint8_t editMode, bool editing)>
        makeStyleEditor;
    std::function<std::shared_ptr<platform::ViewController>(
        const std::shared_ptr<TRItem>& item, std::function<void(uint64_t iconID)> onChanged)>
        makeIconChooser;
    // The icon chooser of a feature class's icon style: the previous icon
    // marked, the default icon offered when asked; the block gets the
    // chosen image id.
    std::function<std::shared_ptr<platform::ViewController>(
        uint64_t previousIconID, bool showDefaultIcon, std::function<void(uint64_t iconID)> onChosen)>
        makeStyleIconChooser;
    // The text-scale input of the style editor; the block gets the accepted
    // scale.
    std::function<std::shared_ptr<platform::ViewController>(
        const std::string& title, const std::optional<std::string>& subTitle, float initValue,
        std::function<void(float scale)> completion)>
        makeTextScaleInput;
    // The style-ID picker of a feature class or rule: its prefer type and
    // the style ids already set (shown but not pickable); the block gets the
    // picker and the picked id.
    std::function<std::shared_ptr<platform::ViewController>(
        uint64_t preferType, const std::vector<uint32_t>& excludedStyleIDs,
        std::function<void(const std::shared_ptr<platform::ViewController>& picker,
                           uint32_t styleID)>
            onPick)>
        makeStyleIDPicker;
    // The row of a feature class's rule: a reused cell (else a new one of
    // the reuse identifier) shows the rule of the class. Unbound, a rule
    // shows in an item row.
    std::function<std::shared_ptr<platform::TableViewCell>(
        const std::shared_ptr<platform::TableViewCell>& reused, const std::string& reuseIdentifier,
        const std::shared_ptr<TRItem>& rule, const std::shared_ptr<TRItem>& featureClass)>
        ruleCell;
    // The property merge and link builder screens of a feature class, not
    // yet shown; nil when unbound.
    std::function<std::shared_ptr<platform::ViewController>(
        const std::shared_ptr<TRUserFeatureClass>& featureClass)>
        makePropertyMergeScreen;
    std::function<std::shared_ptr<platform::ViewController>(
        const std::shared_ptr<TRUserFeatureClass>& featureClass)>
        makeLinkBuilderScreen;
};
void TRDetailSetStyleEditingBinding(TRDetailStyleEditingBinding binding);
TRDetailStyleEditingBinding TRDetailStyleEditingBindingBound();
