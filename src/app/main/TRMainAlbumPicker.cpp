#include "app/main/TRMainAlbumPicker.h"

#include "media/picking/TRMediaItemPickerViewController.h"

namespace {

// Photos and videos with a location, as the map shows them.
constexpr int32_t kMainAlbumPickerFilter = 7;

class TRMainAlbumPickerAnswers : public TRMediaItemPickerViewControllerDelegate {
public:
    explicit TRMainAlbumPickerAnswers(TRMainAlbumPicker::Picked picked)
        : picked_(std::move(picked)) {}
    void
    mediaPickerDidPickedMediasInGroup(TRMediaItemPickerViewController&,
                                      const std::optional<TRMediaItemList>& medias,
                                      const std::shared_ptr<KSMediaItemGroup>& group) override {
        if (picked_)
            picked_(medias.value_or(TRMediaItemList{}), group);
    }

private:
    TRMainAlbumPicker::Picked picked_;
};

} // namespace

TRMainAlbumPicker TRMainMakeAlbumPicker(const std::string& footer,
                                        TRMainAlbumPicker::Picked picked) {
    auto answers = std::make_shared<TRMainAlbumPickerAnswers>(std::move(picked));
    auto picker = std::make_shared<TRMediaItemPickerViewController>(
        TRMediaItemPickerModeGroupMedias, kMainAlbumPickerFilter, answers);
    picker->setFooterText(footer);
    return {picker, answers};
}
