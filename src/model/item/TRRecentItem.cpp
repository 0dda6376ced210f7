/*
 * Builds the list entry for one past search. recentItemForStringDate sets the title first and adds
 * the subtitle last, so an early return still hands back a usable item with its title.
 */
#include "model/item/TRRecentItem.h"

#include "foundation/format/KSMeasurementFormatter.h"
#include "model/item/TRBundleImages.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"

namespace {

// The largest unit only ("3 min"), short words.
constexpr int8_t kElapsedDurationFormat = 5;

} // namespace

const TRItemClass& TRRecentItem::classObject() {
    static const TRItemClass cls{"TRRecentItem", &TRItem::classObject(),
                                 &TRItemClassMake<TRRecentItem>};
    return cls;
}

std::shared_ptr<TRRecentItem> TRRecentItem::recentItemForStringDate(const std::string& text,
                                                                    std::optional<double> date) {
    auto item = std::make_shared<TRRecentItem>();
    item->setTitle(text);
    // Read once, so that the test and the subtraction agree and the elapsed time is above zero. A
    // date 180 seconds back gives 180; a date equal to now leaves the subtitle unset.
    double now = platform::wallSeconds();
    if (!date || !(*date < now))
        return item;
    auto elapsed = KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
        now - *date, kElapsedDurationFormat, true);
    if (!elapsed)
        return item;
    std::string format =
        platform::Bundle::main()->localizedStringForKeyValueTable("Subfix_Before", std::nullopt);
    item->setSubtitle(KSFormat(format, *elapsed));
    return item;
}

std::shared_ptr<KSImage> TRRecentItem::iconImageForList() const {
    return TRBundleImageNamed("icon_recent");
}
