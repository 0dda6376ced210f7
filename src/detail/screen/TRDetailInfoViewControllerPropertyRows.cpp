/*
 * Handles taps on the custom-property rows of the detail screen. The tap handler looks the row up
 * in customProperties_ and passes its relation to an editing path or an acting path. Typed values
 * go into the relation in the editor's completion and are then saved. Files and photos take a
 * longer way, through a picker that reports back later; meanwhile currentEditingIndexPath_
 * remembers the row, so it has to be set before a picker opens, and the finish methods read it to
 * find their target. Callbacks hold the screen weakly and leave it alone once it is gone.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include "detail/cells/TRCustomPropertyRelationCell.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "detail/input/TRInputTimeStampViewController.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailPickerSeams.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSLocale.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/photos/PhotoLibrary.h"
#include "ui/Application.h"
#include "ui/Pasteboard.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"

// A tap on a custom-property row: while editing, the editor that fits the
// value type; otherwise copy, open or call the value, or show the file or
// photo it holds.

namespace {

// Value types of the row editors.
constexpr int32_t kPropertyRowsAlbumMode = 3;
constexpr int32_t kPropertyRowsAlbumFilterPhotos = 1;
constexpr int32_t kPropertyRowsLocalDocuments = 1;
// The tag travels with a pick request and comes back with its result;
// finishDocumentPickOfCustomProperty turns away a document whose tag is neither of these two.
constexpr int64_t kPropertyRowsPhotoTag = 1;
constexpr int64_t kPropertyRowsFileTag = 2;
// Counted in UTF-16 units: a value of 32 units stays on the first line of the sheet's title, one
// of 33 moves to a line of its own.
constexpr size_t kPropertyRowsTitleOneLineLength = 32;

std::string propertyRowsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

double propertyRowsNow() {
    // Cut to whole seconds, so two calls within the same second return the same number.
    return double(std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

// A type without a case of its own gets the general prompt, so a new text-like type needs no entry
// here to be editable.
std::string propertyRowsSubtitleKey(TRPropertyValueType type) {
    switch (type) {
    case TRPropertyValueTypeInt32:
    case TRPropertyValueTypeInteger:
        return "Detail_Custom_Property_Set_Int_Value_MSG";
    case TRPropertyValueTypeDouble:
    case TRPropertyValueTypeNumber:
        return "Detail_Custom_Property_Set_Number_Value_MSG";
    case TRPropertyValueTypeBool:
        return "Detail_Custom_Property_Set_Bool_O_1_Value_MSG";
    default:
        return "Detail_Custom_Property_Set_Value_MSG";
    }
}

// An empty text counts as blank too, since all_of holds for an empty range.
bool propertyRowsIsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

bool propertyRowsStartsWithWebScheme(const std::string& text) {
    std::string head = text.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return head.starts_with("http://") || head.starts_with("https://");
}

// Whether the text stands as a URL at all: a scheme and no blanks or
// control characters.
bool propertyRowsFormsURL(const std::string& text) {
    // The colon may not come first and the text must begin with a letter, so ":80" and "12:30" are
    // refused while "tel:5" passes.
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Bytes above 0x7F pass, so letters outside ASCII do not rule a text out.
        auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7F;
    });
}

// The form is checked first, so the platform is not asked about a text that cannot be a URL.
bool propertyRowsCanOpen(const std::string& url) {
    return propertyRowsFormsURL(url) && platform::Application::shared().canOpenURL(url);
}

} // namespace

std::shared_ptr<platform::View>
TRDetailInfoViewController::anchorOfRowAtIndexPath(platform::IndexPath indexPath) {
    // A popup needs a view to point at. The row's own cell comes first; if the table hands out
    // none, the table's view stands in, and without a table the result is null. A caller that
    // wants the cell must therefore test the type of what it gets.
    auto* table = tableView();
    if (!table)
        return nullptr;
    if (auto cell = table->cellForRowAtIndexPath(indexPath))
        return cell;
    return table->sharedView();
}

void TRDetailInfoViewController::didSelectCustomPropertyRowAtIndexPath(
    platform::TableView& tableView, platform::IndexPath indexPath) {
    // A missing list counts as empty. A path outside the list is handled as a tap on the insert
    // row: with three properties, rows 0 to 2 are values and row 3 goes to the commit method with
    // the Insert style.
    const size_t count = customProperties_ ? customProperties_->size() : 0;
    if (indexPath.row < 0 || size_t(indexPath.row) >= count) {
        tableViewCommitEditingStyleForRowAtIndexPath(
            tableView, platform::TableViewCellEditingStyle::Insert, indexPath);
        return;
    }
    // The copied shared pointer keeps the relation alive even if the list is rebuilt while an
    // editor is open.
    auto relation = (*customProperties_)[size_t(indexPath.row)];
    if (!relation || !relation->property())
        return;
    // A property that is not editable stays usable in edit mode: its tap acts on the value just as
    // it does outside editing.
    if (isEditing() && relation->property()->isEditable())
        editValueOfCustomPropertyRelationAtIndexPath(relation, indexPath);
    else
        actOnValueOfCustomPropertyRelationAtIndexPath(relation, indexPath);
}

// Date, photo, file and script values leave the switch with a return of their own; the remaining
// types share the text editor at the end. The editors change the relation first and call save
// after it, so save finds the new value in place.
void TRDetailInfoViewController::editValueOfCustomPropertyRelationAtIndexPath(
    const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath) {
    const auto& property = relation->property();
    const TRPropertyValueType type = property->valueType();
    // True while the item on screen is itself a class. Its script fields then open for editing,
    // whereas the same field seen from an item of the class stays closed.
    const bool featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(item_) != nullptr;
    // A class's script computes the value of its items.
    if (property->featureClassID() != 0 && type == TRPropertyValueTypeScript && !featureClass)
        return;
    // The cell can refuse the edit as well, but if the table has no cell for the row the edit goes
    // ahead.
    if (auto* table = tableView()) {
        auto cell = std::dynamic_pointer_cast<TRCustomPropertyRelationCell>(
            table->cellForRowAtIndexPath(indexPath));
        if (cell && !cell->enableEditValue())
            return;
    }
    const std::string title =
        KSFormat(propertyRowsLocalized("Detail_Custom_Property_Set_Value_TT"), property->name());
    // The editor's callbacks outlive this call. They own the relation but hold the screen weakly,
    // so an open editor does not keep the screen alive.
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    auto save = [weak, relation, indexPath] {
        if (auto self = weak.lock())
            self->saveValueOfCustomPropertyRelationAtIndexPath(relation, indexPath);
    };
    switch (type) {
    case TRPropertyValueTypeDate:
    case TRPropertyValueTypeDateTime: {
        // A stored date is the moment plus the local offset, so the offset comes off again for the
        // editor. Two hours ahead of GMT, the moment 1000000 is stored as 1007200 and opens as
        // 1000000. Zero means no date, and the editor then starts at the present moment.
        const double stored = relation->timestampValue();
        const double start = stored != 0 ? stored - KSLocalGMTOffset() : propertyRowsNow();
        // The editor may clear the date. A result of 0 is stored as plain 0; with the offset added
        // it would be read back as a real date.
        auto editor = TRInputTimeStampViewController::
            viewControllerWithTitleSubTitleInitValueCanBeClearedCompleton(
                title, std::nullopt, start, true,
                [relation, save](double seconds, std::optional<std::string>*) {
                    // Stored as the wall-clock time of the moment of the edit.
                    relation->setTimestampValue(seconds == 0 ? 0 : seconds + KSLocalGMTOffset());
                    save();
                    return true;
                });
        if (type == TRPropertyValueTypeDate)
            editor->setOnlyShowDate(true);
        pushViewControllerAnimated(editor, true);
        return;
    }
    case TRPropertyValueTypePhoto:
        // Remembered before any picker is offered: a picker hands back just a document or media,
        // and the finish methods learn from here which row it belongs to.
        currentEditingIndexPath_ = indexPath;
        showPhotoSourcesOfCustomPropertyRelationAtIndexPath(relation, indexPath);
        return;
    case TRPropertyValueTypeFile:
        currentEditingIndexPath_ = indexPath;
        pushDocumentPickerOfCustomPropertyWithTag(kPropertyRowsFileTag, false);
        return;
    case TRPropertyValueTypeScript: {
        auto editor = TRInputMultilineViewController::
            inputViewControllerWithTitleSubTitleInitValueContentTypeStartEditImmediatelyCompleton(
                title, propertyRowsLocalized("Detail_Custom_Property_Set_Script_Value_MSG"),
                relation->formattedPropertyValue(), TRInputContentType(1), true,
                [relation, save](const std::string& text, std::optional<std::string>&) {
                    relation->setPropertyValueWithFormattedString(text);
                    save();
                    return true;
                });
        pushViewControllerAnimated(editor, true);
        return;
    }
    default:
        break;
    }
    // Stays empty for a type without suggestions. A Bool offers two fixed words; other types use
    // the property's own list if they support options and have one. A picked option takes the same
    // way through validation as typed text.
    std::vector<platform::Value> options;
    if (type == TRPropertyValueTypeBool) {
        options = {platform::Value(std::string("True")), platform::Value(std::string("False"))};
    } else if (TRPropertyItem::isValueTypeSupportOptions(type) && property->optionalValues()) {
        for (const auto& option : *property->optionalValues())
            options.emplace_back(option);
    }
    auto editor = TRInputTextWithOptionsViewController::
        viewControllerWithTitleSubTitlePlaceholderKeyboardTypeInitValueOptionBlockOptionsDescriptionBlockSelectionBlockCompleton(
            title, propertyRowsLocalized(propertyRowsSubtitleKey(type)),
            propertyRowsLocalized("Detail_Custom_Property_Set_Value_Placeholder"), 0,
            // The text the editor starts from is read back with "." whatever
            // the region, so a number starts written that way.
            relation->value().posixFormattedValue(),
            [options](const std::string&) { return options; }, nullptr, nullptr,
            [relation, save](const std::string& text, std::optional<std::string>* message) {
                // The property judges the text before anything changes. A non-empty refusal goes
                // to the editor as its message and the relation stays untouched; null or an empty
                // string means the text is accepted.
                auto refusal = relation->property()->validationStringForText(text);
                if (refusal && !refusal->empty()) {
                    if (message)
                        *message = refusal;
                    return false;
                }
                relation->setPropertyValueWithFormattedString(text);
                save();
                return true;
            });
    pushViewControllerAnimated(editor, true);
}

// Offers the album when there is a photo library, and files in either case. Both choices drop the
// cached previews of the present photo and then open their picker.
void TRDetailInfoViewController::showPhotoSourcesOfCustomPropertyRelationAtIndexPath(
    const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath) {
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The previews of the photo being replaced must not outlive it.
    auto dropPreviews = [relation] {
        // The image ID is read when a source is tapped, not when the sheet is built. Zero means
        // that the property holds no photo, so there is nothing to drop.
        if (relation->imageIDValue() != 0)
            TRUserImage::removeAllMediaPropertyPreviewCacheOfImageID(relation->imageIDValue());
    };
    KSPopAlertActions actions;
    if (platform::photos::PhotoLibrary::shared())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            propertyRowsLocalized("Detail_Operation_AddImage_From_Album2"), [weak, dropPreviews] {
                dropPreviews();
                if (auto self = weak.lock())
                    self->pushAlbumPickerOfCustomProperty();
            }));
    // No camera source exists here, so the camera is never offered.
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(
        propertyRowsLocalized("Detail_Operation_AddImage_From_File2"), [weak, dropPreviews] {
            dropPreviews();
            if (auto self = weak.lock())
                self->pushDocumentPickerOfCustomPropertyWithTag(kPropertyRowsPhotoTag, true);
        }));
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(
        relation->property()->name(), actions, this, anchorOfRowAtIndexPath(indexPath));
}

// With no picker maker bound the call has no effect. The tag is put into the request and also
// captured for onPick, which passes it on with the document.
void TRDetailInfoViewController::pushDocumentPickerOfCustomPropertyWithTag(int64_t tag,
                                                                           bool imagesOnly) {
    const auto maker = TRDetailDocumentPickerMakerBound();
    if (!maker)
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    TRDetailDocumentPickRequest request;
    request.contentType = kPropertyRowsLocalDocuments;
    request.enableContentTypeChange = true;
    if (imagesOnly)
        request.enableBlock = [](int32_t documentType) {
            return documentType == TRDocumentItemTypeImage;
        };
    request.tag = tag;
    request.onPick = [weak, tag](const std::shared_ptr<TRDocumentItem>& document) {
        if (auto self = weak.lock())
            self->finishDocumentPickOfCustomProperty(tag, document);
    };
    // A cancel forgets the remembered row, so a result that still arrives finds no target and is
    // ignored.
    request.onCancel = [weak] {
        if (auto self = weak.lock())
            self->currentEditingIndexPath_ = std::nullopt;
    };
    if (auto picker = maker(request))
        pushViewControllerAnimated(picker, true);
}

// Built like the document picker, but the result is a list of media and the tag is fixed, because
// an album serves photo properties and not file properties.
void TRDetailInfoViewController::pushAlbumPickerOfCustomProperty() {
    const auto maker = TRDetailAlbumPickerMakerBound();
    if (!maker)
        return;
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    TRDetailAlbumPickRequest request;
    request.mode = kPropertyRowsAlbumMode;
    request.filter = kPropertyRowsAlbumFilterPhotos;
    request.tag = kPropertyRowsPhotoTag;
    request.onPick = [weak](const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
        if (auto self = weak.lock())
            self->finishAlbumPickOfCustomProperty(medias);
    };
    request.onCancel = [weak] {
        if (auto self = weak.lock())
            self->currentEditingIndexPath_ = std::nullopt;
    };
    if (auto picker = maker(request))
        pushViewControllerAnimated(picker, true);
}

void TRDetailInfoViewController::finishDocumentPickOfCustomProperty(
    int64_t tag, const std::shared_ptr<TRDocumentItem>& document) {
    // Checked in full at this point, because the list may have shrunk or the row may have been
    // forgotten while the picker was open. An unknown tag, another section, a row past the end or
    // a document without a URL ends the pick silently.
    auto target = currentEditingIndexPath_;
    if ((tag != kPropertyRowsPhotoTag && tag != kPropertyRowsFileTag) || !target ||
        target->section != TRDetailInfoSectionCustomProperties || !customProperties_ ||
        target->row < 0 || size_t(target->row) >= customProperties_->size() || !document ||
        !document->url())
        return;
    auto relation = (*customProperties_)[size_t(target->row)];
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // The false asks for a copy rather than a move, so the picked document stays where it is. The
    // completion forgets the row and raises the alert for a failure, but not for a cancel.
    updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        relation, item_ ? item_->itemID() : 0, KSURL::path(*document->url()), false,
        [weak](bool succeeded, bool cancelled, const KSError&) {
            auto self = weak.lock();
            if (!self)
                return;
            self->currentEditingIndexPath_ = std::nullopt;
            if (!succeeded && !cancelled)
                self->showAlertWithTitleMessage(propertyRowsLocalized("Common_Error_TT"),
                                                propertyRowsLocalized("Common_Error_MSG"));
        });
}

void TRDetailInfoViewController::finishAlbumPickOfCustomProperty(
    const std::vector<std::shared_ptr<KSMediaItem>>& medias) {
    // The picker goes first, whatever was picked, so that the alerts and the busy screen below
    // appear on this screen.
    popToViewControllerAnimated(this, true);
    auto target = currentEditingIndexPath_;
    if (medias.empty() || !target || target->section != TRDetailInfoSectionCustomProperties)
        return;
    // Of several chosen media the last one is taken, as the property holds a single photo.
    auto asset = medias.back()->originalAsset();
    if (!asset) {
        KSLogError("Import Image From Album Failed with nil URL");
        showAlertWithTitleMessage(std::nullopt,
                                  propertyRowsLocalized("Detail_Operation_AddImage_Failed_MSG"));
        return;
    }
    // The name is the time in seconds plus the extension, for example 1700000000.jpg; media that
    // suggest no extension get jpg.
    const std::string name =
        KSFormat("%.0f.%@", propertyRowsNow(), medias.back()->suggestedExtName().value_or("jpg"));
    auto path =
        KSAddNewTemporaryFileInSubDiretoryWithSuggestedName("com.kesora.tervio.import", name);
    if (!path) {
        showAlertWithTitleMessage(std::nullopt,
                                  propertyRowsLocalized("Detail_Operation_AddImage_Failed_MSG"));
        return;
    }
    std::weak_ptr<TRDetailInfoViewController> weak = selfAs<TRDetailInfoViewController>();
    // No cancel button here: the update further down is called with a null quit flag, so there
    // would be nothing for the button to set.
    showBusyScreenWithTitleCancelButtonAnimated(
        propertyRowsLocalized("Detail_Operation_AddFile_Loading"), false, true);
    // The row is captured by value, so a later change of currentEditingIndexPath_ does not send
    // the photo elsewhere. The path is captured as placeholder, for the cleanup if the export
    // fails or delivers its file under another path.
    KSMediaExportAssetToTemporaryFile(
        asset, *path, nullptr, nullptr,
        [weak, target, placeholder = *path](const std::optional<std::string>& copied,
                                            const KSError& error) {
            platform::DispatchQueue::main()->async([weak, target, placeholder, copied, error] {
                // The export leaves its file in the shared import folder; a
                // failed or abandoned pick must not keep it there.
                auto drop = [](const std::string& file) {
                    // The overload with an error code does not throw, and a file that is already
                    // gone does no harm.
                    std::error_code ignored;
                    std::filesystem::remove(file, ignored);
                };
                // If the screen is gone or the export failed, the files go before anything else
                // happens. When the export used a path other than the placeholder, both are
                // removed.
                auto self = weak.lock();
                if (!self || !copied) {
                    drop(copied.value_or(placeholder));
                    if (copied && *copied != placeholder)
                        drop(placeholder);
                }
                if (!self)
                    return;
                if (!copied) {
                    self->hideAllBusyScreenAnimated(true);
                    KSLogError("Import Image From Album Failed. %@", error.description());
                    self->showAlertWithTitleMessage(
                        std::nullopt,
                        propertyRowsLocalized("Detail_Operation_AddImage_Failed_MSG"));
                    return;
                }
                // From here the photo travels as a document, so album and file picks meet in the
                // same update method.
                auto document = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(*copied));
                // A class keeps the export until Done; the store takes it
                // from an item on success and leaves it on failure.
                const bool keep = std::dynamic_pointer_cast<TRUserFeatureClass>(self->item_) !=
                                  nullptr;
                self->updateCustomPropertyRelationAtIndexPathWithDocumentItemQuitOnCompletion(
                    *target, document, nullptr,
                    [weak, keep, drop, stored = *copied](bool succeeded, bool cancelled,
                                                         const KSError&) {
                        if (!succeeded && !keep)
                            drop(stored);
                        // For a stored item this runs after another trip through a background
                        // queue, so the screen is looked up again.
                        auto again = weak.lock();
                        if (!again)
                            return;
                        again->currentEditingIndexPath_ = std::nullopt;
                        again->hideAllBusyScreenAnimated(true);
                        if (!succeeded && !cancelled)
                            again->showAlertWithTitleMessage(
                                std::nullopt,
                                propertyRowsLocalized("Detail_Operation_AddImage_Failed_MSG"));
                    });
            });
        });
}

void TRDetailInfoViewController::actOnValueOfCustomPropertyRelationAtIndexPath(
    const std::shared_ptr<TRPropertyRelationItem>& relation, platform::IndexPath indexPath) {
    // Files and photos have handlers of their own; values of the other types are treated as text
    // from here on.
    const TRPropertyValueType type = relation->property()->valueType();
    if (type == TRPropertyValueTypeFile) {
        handleDidSelectFilePropertyRelationAtIndexPath(relation, indexPath);
        return;
    }
    if (type == TRPropertyValueTypePhoto) {
        handlePresentMediaForMediaPropertyRelation(relation);
        return;
    }
    // If no cell was found the anchor is the table's view, the cast gives null and the ellipsis
    // test is skipped. A cell that shows its value as an ellipsis offers no actions.
    auto anchor = anchorOfRowAtIndexPath(indexPath);
    auto cell = std::dynamic_pointer_cast<TRCustomPropertyRelationCell>(anchor);
    if (cell && cell->showValueAsEllipsis())
        return;
    const auto shown = relation->formattedPropertyValue(); // for the person's eyes
    if (!shown || propertyRowsIsBlank(*shown))
        return;
    const std::string text = *shown;
    KSPopAlertActions actions;
    // Copying is offered for any value that gets this far; the two actions below depend on the
    // text. The handlers capture the strings by value because they run after this method has
    // returned.
    actions.push_back(KSPopAlertAction::actionWithTitleHandler(
        propertyRowsLocalized("Detail_Custom_Property_String_Operation_CopyValue"),
        [text] { platform::Pasteboard::generalPasteboard().setString(text); }));
    // Both tests are needed: the first limits the action to web addresses, the second asks for a
    // text without blanks that the platform can open. A sentence that begins with a web address
    // therefore gets no open action.
    if (propertyRowsStartsWithWebScheme(text) && propertyRowsCanOpen(text))
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            propertyRowsLocalized("Open_HTTP_URL"),
            [text] { platform::Application::shared().openURL(text); }));
    if (type == TRPropertyValueTypeText && KSString::mayBePhoneNumber(text)) {
        std::string number;
        std::copy_if(text.begin(), text.end(), std::back_inserter(number),
                     [](char c) { return c != ' '; });
        const std::string url = "tel://" + number;
        if (propertyRowsCanOpen(url))
            actions.push_back(KSPopAlertAction::actionWithTitleHandler(
                KSFormat(propertyRowsLocalized("Make_PhoneCall"), text),
                [url] { platform::Application::shared().openURL(url); }));
    }
    const char* gap = KSString::utf16(text).size() > kPropertyRowsTitleOneLineLength ? "\n" : " ";
    const std::string title = propertyRowsLocalized("Detail_Custom_Property_String_Operation_TT") +
                              ":" + gap + "\"" + text + "\"";
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        title, actions, [] {}, nullptr, this, anchor);
}
