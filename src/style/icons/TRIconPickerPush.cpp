/*
 * Fills a pick request, hands it to the maker bound in TRIconPickerSeams and pushes the controller
 * that comes back. The callbacks travel inside the request, so a result reaches the caller from
 * the picker, after these functions have returned.
 */
#include "style/icons/TRIconPickerPush.h"

#include <string>

#include "model/document/TRDocumentItem.h"
#include "model/document/TRDocumentType.h"
#include "platform/Bundle.h"
#include "style/icons/TRIconPickerSeams.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

std::string iconPickerText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

void iconPickerPush(TRBasicViewController& screen,
                    const std::shared_ptr<platform::ViewController>& picker) {
    // A maker may give null; nothing is pushed then, and no callback is run from here.
    if (picker)
        screen.pushViewControllerBackTitleAnimated(
            picker, iconPickerText("ChooseIcon_Nav_ShortTitle"), true);
}

} // namespace

void TRIconPushAlbumPicker(
    TRBasicViewController& screen,
    std::function<void(const std::vector<std::shared_ptr<KSMediaItem>>& items)> onPick,
    std::function<void()> onCancel) {
    const auto& maker = TRIconAlbumPickerMakerBound();
    // Checked before the callbacks are moved: without a maker they are dropped unused, onCancel
    // included.
    if (!maker)
        return;
    TRIconAlbumPickRequest request;
    request.onPick = std::move(onPick);
    request.onCancel = std::move(onCancel);
    iconPickerPush(screen, maker(request));
}

void TRIconPushFilePicker(
    TRBasicViewController& screen,
    std::function<void(const std::shared_ptr<TRDocumentItem>& document)> onPick) {
    const auto& maker = TRIconDocumentPickerMakerBound();
    if (!maker)
        return;
    TRIconDocumentPickRequest request;
    request.contentType = 1;
    request.enableContentTypeChange = true;
    // Accepts one type number only, so other documents stay out even while the content type may be
    // changed.
    request.enableBlock = [](int32_t type) { return type == TRDocumentItemTypeImage; };
    request.footerText = iconPickerText("ChooseIcon_Pick_From_File_Footer");
    request.noDataFooterText = iconPickerText("Import_File_List_Footer_NoData");
    request.onPick = std::move(onPick);
    iconPickerPush(screen, maker(request));
}
