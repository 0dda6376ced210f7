#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "foundation/net/KSOperation.h"
#include "media/share/KSActivityItems.h"

class TRBasicViewController;

// Where an activity sits in the sheet.
enum KSActivityCategory : int32_t {
    KSActivityCategoryAction = 0,
    KSActivityCategoryShare = 1,
};

// One activity of our share sheet. Choosing it in the sheet only marks it
// (performActivity) and closes the sheet; its work runs afterwards on the
// presenting screen (handleActivityDidSelect), which shows busy state,
// progress and the result as the activity's operation delegate.
class KSActivity : public KSOperation, public std::enable_shared_from_this<KSActivity> {
public:
    using CanPerformBlock = std::function<bool(const KSActivityItems& items)>;
    using PerformBlock = std::function<void(const KSActivityItems& items)>;

    KSActivity(std::string type, std::string title, std::shared_ptr<KSImage> icon);
    ~KSActivity() override = default;
    static std::shared_ptr<KSActivity> activityWithTypeTitleIconOnCanPerformOnPerform(
        std::string type, std::string title, std::shared_ptr<KSImage> icon,
        CanPerformBlock canPerform, PerformBlock perform);

    const std::string& activityType() const { return type_; }
    const std::string& activityTitle() const { return title_; }
    const std::shared_ptr<KSImage>& activityImage() const { return icon_; }
    virtual KSActivityCategory activityCategory() const { return KSActivityCategoryAction; }

    std::shared_ptr<TRBasicViewController> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TRBasicViewController>& d) { delegate_ = d; }
    bool selected() const { return selected_; }
    const KSActivityItems& activityItems() const { return activityItems_; }

    // The test block's answer; NO without one.
    virtual bool canPerformWithActivityItems(const KSActivityItems& items);
    void prepareWithActivityItems(const KSActivityItems& items) { activityItems_ = items; }
    // The sheet's perform step: marks the activity and tells the sheet it
    // finished, which closes the sheet.
    void performActivity();
    // After the sheet closed: the perform block, then the real work.
    void handleActivityDidSelect();
    // The real work of a subclass; nothing here.
    virtual void performWithActivityItems(const KSActivityItems& items) { (void)items; }

    // The sheet listens here for the end of the perform step.
    void setFinishHandler(std::function<void(bool completed)> handler) {
        finishHandler_ = std::move(handler);
    }

    bool cancel() override { return false; }
    bool isBusy() const override { return false; }

protected:
    std::shared_ptr<KSOperation> selfOperation() { return shared_from_this(); }

    // The work of a file activity: with the items' first file item, on a
    // global queue, the activity kept alive until it ends; nothing without
    // a file item.
    using FileItemWork = std::function<void(const std::shared_ptr<KSActivityFileItem>& item)>;
    void performWithFileItemInBackground(const KSActivityItems& items, FileItemWork work);
    // Makes the file of a create-block item, with progress on the screen
    // when the item reports it.
    static void prepareFileItem(const std::shared_ptr<KSActivityFileItem>& item,
                                const std::shared_ptr<TRBasicViewController>& screen,
                                const std::shared_ptr<KSOperation>& op);

private:
    std::string type_;
    std::string title_;
    std::shared_ptr<KSImage> icon_;
    CanPerformBlock canPerformBlock_;
    PerformBlock performBlock_;
    std::weak_ptr<TRBasicViewController> delegate_;
    bool selected_ = false;
    KSActivityItems activityItems_;
    std::function<void(bool)> finishHandler_;
};
