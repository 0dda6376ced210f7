#include "app/screens/TRScreenGalleryDetailEdit.h"

#include <memory>
#include <string>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGalleryDetail.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/shell/TRDetailScreenBindings.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "uikit/container/KSContainerView.h"
#include "uikit/toolbar/TRToolView.h"

using namespace platform;

namespace {

// The detail screen as a person uses it in a window: once its tool bar has
// settled after a rebuild, where each tool is, the tool ids in order, the
// bar's tree, then "tools end".
class DetailEditGalleryScreen : public TRDetailInfoViewController {
public:
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override {
        TRDetailInfoViewController::insertOrUpdateAllSubviewsForContainer(container);
        reportToolsLater(0.5);
    }
    // The main queue's delayed calls outlive the gallery's test clock.
    void reportToolsLater(double seconds) {
        std::weak_ptr<DetailEditGalleryScreen> weak =
            std::static_pointer_cast<DetailEditGalleryScreen>(sharedScreen());
        const uint64_t generation = ++reportGeneration_;
        DispatchQueue::main()->after(seconds, [weak, generation] {
            if (auto self = weak.lock())
                if (self->reportGeneration_ == generation)
                    self->reportTools();
        });
    }
    void reportTools() {
        if (!footerView() || !footerView()->toolContainer())
            return;
        std::string ids = "tools";
        for (const auto& view : footerView()->toolContainer()->containerSubviews()) {
            auto* tool = dynamic_cast<TRToolView*>(view.get());
            if (!tool)
                continue;
            const Rect r = tool->convertRectToView(tool->bounds(), nullptr);
            TRScreenGallery::report(KSFormat("tool %lld at %d,%d", (long long)tool->viewID(),
                                             int(r.x + r.width / 2), int(r.y + r.height / 2)));
            ids += KSFormat(" %lld", (long long)tool->viewID());
        }
        TRScreenGallery::report(ids);
        TRScreenGallery::report(isEditing() ? "editing yes" : "editing no");
        TRScreenGallery::report("tree:\n" + TestDriver::dumpTreeOfView(*footerView()));
        TRScreenGallery::report("tools end");
    }

private:
    uint64_t reportGeneration_ = 0;
};

std::shared_ptr<TRDetailInfoViewController>
detailEditGalleryShow(View& root, TestDriver& driver, const std::shared_ptr<TRItem>& item) {
    TRDetailScreenBindAppParts();
    auto screen = std::make_shared<DetailEditGalleryScreen>();
    screen->setOpenMode(TRDetailOpenModeView);
    screen->setItemWithParentItemAndSelectedSubitem(item, nullptr, nullptr);
    TRScreenGallerySetup::showScreen(root, driver, screen);
    // The icon comes back on the main queue.
    RunLoop::drainMain();
    driver.settle();
    return screen;
}

} // namespace

namespace TRScreenGalleryDetailEdit {

void placemark(View& root, TestDriver& driver) {
    detailEditGalleryShow(root, driver, TRScreenGalleryDetail::placemarkItem());
}

void placemarkEditing(View& root, TestDriver& driver) {
    auto screen = detailEditGalleryShow(root, driver, TRScreenGalleryDetail::placemarkItem());
    screen->onClickKeyOperation();
    RunLoop::drainMain();
    driver.settle();
}

void featureClassApply(View& root, TestDriver& driver) {
    // The class as the feature-class picture shows it, after a change that
    // waits for Done (the pending apply is the screen's, the class object
    // stays as it is).
    auto screen = detailEditGalleryShow(root, driver, TRScreenGalleryDetail::featureClassItem());
    screen->onClickKeyOperation();
    screen->setNeedToApplyFeatureClassWhileDone(true);
    RunLoop::drainMain();
    driver.settle();
}

} // namespace TRScreenGalleryDetailEdit
