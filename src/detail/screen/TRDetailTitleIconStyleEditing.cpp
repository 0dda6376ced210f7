/*
 * Turns a tap on the title icon into a pushed screen and applies the icon picked there. The opener
 * reads the title view's style support, asks a bound maker for the screen and pushes it if it gets
 * one. The chooser's callback leads to the setter, which either changes a feature class in memory
 * or writes to the store first and refreshes the screen only on success.
 */
#include "detail/screen/TRDetailTitleIconStyleEditing.h"

#include "detail/model/TRStyleSupportInfo.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/log/KSFileLog.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserPlacemark.h"
#include "store/dao/TRUserDataDAO.h"

void TRDetailOpenStyleEditingOfTitleIcon(TRDetailInfoViewController& screen) {
    auto item = screen.item();
    bool known = std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item) ||
                 std::dynamic_pointer_cast<TRUserItem>(item);
    if (!KSExpect(known))
        return;
    const TRStyleSupportInfo info = screen.titleView()->styleSupportInfo();
    auto binding = TRDetailStyleEditingBindingBound();
    std::shared_ptr<platform::ViewController> next;
    // Mode 3 opens the editor whether or not the screen is editing. Mode 2 needs editing and an
    // editMode other than 1, so mode 2 with editMode 1 leaves next null and nothing is pushed.
    if (info.mode == 3 && binding.makeStyleEditor) {
        next = binding.makeStyleEditor(item, info.editMode, screen.isEditing());
    } else if (info.mode == 2 && screen.isEditing() && info.editMode != 1 &&
               binding.makeIconChooser) {
        // Held weakly so the callback does not keep the screen alive; a pick made after the screen
        // is gone is dropped.
        std::weak_ptr<platform::Responder> weak = screen.weak_from_this();
        next = binding.makeIconChooser(item, [weak, item](uint64_t iconID) {
            auto self = std::dynamic_pointer_cast<TRDetailInfoViewController>(weak.lock());
            if (self)
                TRDetailSetChosenIconOfItem(*self, item, iconID);
        });
    }
    if (next)
        screen.pushViewControllerAnimated(next, true);
}

void TRDetailSetChosenIconOfItem(TRDetailInfoViewController& screen,
                                 const std::shared_ptr<TRItem>& item, uint64_t iconID) {
    if (auto cls = std::dynamic_pointer_cast<TRUserFeatureClass>(item)) {
        // A feature class is written and applied at Done.
        cls->setIconID(iconID);
        screen.setItemIcon();
        screen.setNeedToApplyFeatureClassWhileDone(true);
        return;
    }
    // The store is written before the placemark and screen are touched, so a failed update leaves
    // both showing the old icon.
    KSError error;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateItemOfIDIconID(item->itemID(), iconID, e);
    });
    if (!ok) {
        KSLogError("Update icon of item failed because of error %@.", error.description());
        return;
    }
    if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item))
        place->setMapIconID(iconID);
    screen.setItemIcon();
    // An item without TRShowOnMapSupportItem casts to null and passes false, the same as one not
    // shown on the map.
    auto* showable = dynamic_cast<const TRShowOnMapSupportItem*>(item.get());
    screen.handleDidEditItemAndNotifyMapIfNecessary(showable && showable->isShowOnMap());
}
