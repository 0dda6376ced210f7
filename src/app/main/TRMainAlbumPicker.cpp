/*
 * Builds the album picker together with an adapter that turns the picker's delegate calls into two
 * plain callbacks. Both objects go back to the caller in one struct, which has to outlast the
 * picker's answers because it carries the adapter.
 */
#include "app/main/TRMainAlbumPicker.h"

#include "media/picking/TRMediaItemPickerViewController.h"

namespace {

// Photos and videos with a location, as the map shows them.
constexpr int32_t kMainAlbumPickerFilter = 7;

class TRMainAlbumPickerAnswers : public TRMediaItemPickerViewControllerDelegate {
public:
    TRMainAlbumPickerAnswers(TRMainAlbumPicker::Picked picked, std::function<void()> cancelled)
        : picked_(std::move(picked)), cancelled_(std::move(cancelled)) {}
    void
    mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController&,
                                      const std::optional<TRMediaItemList>& medias,
                                      const std::shared_ptr<KSMediaItemGroup>& group) override {
        // Calling an empty std::function would throw, hence the test; an absent media list reaches
        // the callback as an empty one.
        if (picked_)
            picked_(medias.value_or(TRMediaItemList{}), group);
    }
    bool mediaPickerDidCancel(TRMediaItemPickerViewController&) override {
        // False leaves the cancel to the picker, true says the callback has dealt with it.
        if (!cancelled_)
            return false;
        cancelled_();
        return true;
    }

private:
    TRMainAlbumPicker::Picked picked_;
    std::function<void()> cancelled_;
};

} // namespace

TRMainAlbumPicker TRMainMakeAlbumPicker(const std::string& footer, TRMainAlbumPicker::Picked picked,
                                        std::function<void()> cancelled) {
    auto answers =
        std::make_shared<TRMainAlbumPickerAnswers>(std::move(picked), std::move(cancelled));
    auto picker = std::make_shared<TRMediaItemPickerViewController>(
        TRMediaItemPickerModeGroupMedias, kMainAlbumPickerFilter, answers);
    picker->setFooterText(footer);
    // The shared_ptr<void> keeps the adapter's own deleter, so callers can release it without
    // knowing its type.
    return {picker, answers};
}
