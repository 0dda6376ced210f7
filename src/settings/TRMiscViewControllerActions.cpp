// The settings screen's rows acted on: the editors they open, what is
// stored, and who is told at once.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "browser/tree/TRCategoryPickerPanelController.h"
#include "detail/editors/TRInputColorViewController.h"
#include "detail/input/TRInputEmailAddressesViewController.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "location/gps/TRGPSActivityType.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/speech/TRInstructionSpeechManager.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapLayerMessages.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "settings/TRDirectionRouteStyleViewController.h"
#include "settings/TRMiscViewController.h"
#include "settings/TRSettingsLinks.h"
#include "settings/TRSettingsSeams.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/format/TRLocationAccuracy.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/icons/TRChooseIconViewController.h"
#include "ui/Application.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

std::string actionsLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The numbers are the values that get stored, and their order is the order in which the entries
// are offered. Titles are matched to keys by position, so any title list built beside these keys
// has to follow the same order.
std::vector<platform::Value> actionsKeys(std::initializer_list<int64_t> numbers) {
    std::vector<platform::Value> keys;
    for (int64_t n : numbers)
        keys.emplace_back(n);
    return keys;
}

// Turns keys back into plain numbers for the formatter's title functions. Asking with the very
// keys that are offered keeps the titles in the same order as the entries.
std::vector<int64_t> actionsNumbers(const std::vector<platform::Value>& keys) {
    std::vector<int64_t> numbers;
    for (const auto& key : keys)
        numbers.push_back(key.int64Value());
    return numbers;
}

// Makes sure there are exactly as many titles as keys. A missing list counts as an empty one,
// short lists are padded with empty titles and long ones are cut: three keys without any titles
// give three empty titles, so no key is left without a partner.
std::vector<std::string> actionsTitles(const std::optional<std::vector<std::string>>& titles,
                                       size_t count) {
    std::vector<std::string> list = titles.value_or(std::vector<std::string>());
    list.resize(count);
    return list;
}

// The info-panel width slider's test: at the smallest width the panel takes
// the system's width, stored as 0.
bool actionsIsSystemPanelWidth(double fraction) {
    // Both sides are compared as whole percents, so small float errors in the slider's value don't
    // matter. With a minimum of 0.25, a value of 0.254 rounds to 25 and counts as the system
    // width, while 0.26 rounds to 26 and doesn't.
    return std::round(fraction * 100) <=
           std::round(TRSettingsMinInfoPanelWidthPercentage() * 100) + 0.01;
}

} // namespace

// ---- Editors ----

std::shared_ptr<TRInputOptionsViewController> TRMiscViewController::makeChoice(
    const std::string& title, const std::optional<std::string>& message,
    const std::vector<platform::Value>& keys, const std::vector<std::string>& titles,
    const platform::Value& selected, uint32_t cellID,
    std::function<void(const platform::Value& key)> store) {
    // The editor keeps the completion, so the completion holds the screen only weakly. A strong
    // pointer here would keep the screen alive for as long as the editor holds its callback.
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    return TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            title, message, keys, titles, selected,
            [weak, cellID, store](const platform::Value& key, const std::string&,
                                  std::optional<std::string>*) {
                // The value is stored before the row is reloaded, because the row reads the
                // settings when it is drawn; the other way round it would show the old value. The
                // store happens even if the settings screen is already gone, and only the reload
                // is dropped.
                store(key);
                if (auto self = weak.lock())
                    self->reloadCellID(cellID);
                return true;
            });
}

void TRMiscViewController::showChoice(const std::string& titleKey, const std::string& messageKey,
                                      const std::vector<platform::Value>& keys,
                                      const std::vector<std::string>& titles,
                                      const platform::Value& selected, uint32_t cellID,
                                      std::function<void(const platform::Value& key)> store) {
    // Takes text keys and localizes them, while makeChoice takes finished texts. Callers that must
    // fill in a message, or set a detail or icon block before the editor appears, call makeChoice
    // themselves. If no editor is made, nothing is pushed.
    if (auto input = makeChoice(actionsLocalized(titleKey), actionsLocalized(messageKey), keys,
                                titles, selected, cellID, std::move(store)))
        pushViewControllerAnimated(input, true);
}

// The slider counterpart of showChoice. The label function and the store function both get the
// slider's raw value, the first as a float and the second as a double, so each caller has to round
// or clamp in both in the same way for the stored value to match the label.
void TRMiscViewController::showSlider(const std::string& titleKey, const std::string& messageKey,
                                      double initial, double minimum, double maximum, double step,
                                      std::function<std::string(float value)> format,
                                      uint32_t cellID, std::function<void(double value)> store) {
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    auto input = TRInputRangeViewController::
        inputViewControllerWithTitleSubTitleInitValueMinValueMaxValueStepValueFormatBlockCompletion(
            actionsLocalized(titleKey), actionsLocalized(messageKey), initial, minimum, maximum,
            step, std::move(format),
            [weak, cellID, store](double value, std::optional<std::string>*) {
                // Same order as in makeChoice: store first, then redraw the row, which reads the
                // value back from the settings.
                store(value);
                if (auto self = weak.lock())
                    self->reloadCellID(cellID);
                return true;
            });
    pushViewControllerAnimated(input, true);
}

void TRMiscViewController::reloadCellID(uint32_t cellID) {
    auto indexPath = indexPathOfCellID(cellID);
    // Does nothing when the row isn't among those handed in by the caller, or when there is no
    // table. That is why the editors and didChooseSearchAPI can ask for a reload without first
    // checking whether the row is on screen.
    if (auto* table = tableView(); table && indexPath)
        table->reloadRowsAtIndexPathsWithRowAnimation({*indexPath},
                                                      platform::TableViewRowAnimation::None);
}

void TRMiscViewController::postNotification(const char* name) {
    platform::NotificationCenter::defaultCenter().post(name, this);
}

void TRMiscViewController::handleUnitDidChange() {
    // One notification serves all the unit rows, and it doesn't say which of them changed. An
    // observer has to read the units it uses again from the settings.
    postNotification(unitChangeNotification);
}

// ---- Selection ----

void TRMiscViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& tableView,
                                                            platform::IndexPath indexPath) {
    // The highlight is cleared and the base class is told before the row acts, since acting may
    // push another screen. didChooseSearchAPI also calls this method, so that opening the key
    // editor from code runs the same steps as a tap.
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    TRBasicTableViewController::tableViewDidSelectRowAtIndexPath(tableView, indexPath);
    selectCellID(cellIDAtIndexPath(indexPath));
}

void TRMiscViewController::selectCellID(uint32_t cellID) {
    // Each group method returns true when the cell id belongs to it, and the first true ends the
    // search. The groups share no cell id, so their order doesn't affect the result; a new id
    // should be handled in just one of them. Whatever is left goes to the application rows, whose
    // answer isn't used.
    if (selectUnitCell(cellID) || selectGPSCell(cellID) || selectEditorCell(cellID) ||
        selectOtherCell(cellID))
        return;
    selectAppCell(cellID);
}

bool TRMiscViewController::selectUnitCell(uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    // Every unit choice is told to the map and the detail screens.
    auto unitStore = [weak](std::function<void(int64_t)> set) {
        return [weak, set](const platform::Value& key) {
            set(key.int64Value());
            if (auto self = weak.lock())
                self->handleUnitDidChange();
        };
    };
    std::vector<platform::Value> keys;
    switch (cellID) {
    case TRMiscCellIDWorkingFolder:
        showWorkingCategoryPicker();
        return true;
    case TRMiscCellIDCoordinateFormat:
        keys = actionsKeys({1, 2, 3});
        showChoice(
            "Measure_Unit_Coodinate_TT", "Measure_Unit_Coodinate_MSG", keys,
            actionsTitles(TRMeasurementFormatter::titlesOfCoordinateFormats(actionsNumbers(keys)),
                          keys.size()),
            platform::Value(int64_t(s.latlngFormat())), cellID,
            unitStore([](int64_t v) { TRSettingsDAO::sharedDAO().setLatlngFormat(int8_t(v)); }));
        return true;
    case TRMiscCellIDAltitudeFormat:
        keys = actionsKeys({1, 2});
        showChoice(
            "Measure_Unit_Altitude_TT", "Measure_Unit_Altitude_MSG", keys,
            actionsTitles(TRMeasurementFormatter::titlesOfAltitudeFormats(actionsNumbers(keys)),
                          keys.size()),
            platform::Value(int64_t(s.altitudeFormat())), cellID,
            unitStore([](int64_t v) { TRSettingsDAO::sharedDAO().setAltitudeFormat(int8_t(v)); }));
        return true;
    case TRMiscCellIDDistanceFormat:
        // The entries are offered in this order, not by number, and the number is what gets
        // stored: picking the third entry stores 10, not 3. Reordering the list is harmless to
        // stored settings, but renumbering it would change what they mean.
        keys = actionsKeys({1, 2, 10, 3, 4, 5, 6});
        showChoice(
            "Measure_Unit_Distance_TT", "Measure_Unit_Distance_MSG", keys,
            actionsTitles(TRMeasurementFormatter::titlesOfDistanceFormats(actionsNumbers(keys)),
                          keys.size()),
            platform::Value(int64_t(s.distanceFormat())), cellID,
            unitStore([](int64_t v) { TRSettingsDAO::sharedDAO().setDistanceFormat(int8_t(v)); }));
        return true;
    case TRMiscCellIDSpeedFormat:
        // The first entry stores 2 and the third stores 1. The titles are asked for with the same
        // list, so they move along when the order changes.
        keys = actionsKeys({2, 3, 1, 4});
        showChoice("Measure_Unit_Speed_TT", "Measure_Unit_Speed_MSG", keys,
                   actionsTitles(TRMeasurementFormatter::titlesOfSpeedFormats(actionsNumbers(keys)),
                                 keys.size()),
                   platform::Value(int64_t(s.speedFormat())), cellID, unitStore([](int64_t v) {
                       TRSettingsDAO::sharedDAO().setSpeedFormat(int8_t(v));
                   }));
        return true;
    case TRMiscCellIDAreaFormat:
        // The largest key, 13, fits the int8_t the setter takes. A key above 127 would not survive
        // that cast, here or in the coordinate, altitude, distance and speed choices.
        keys = actionsKeys({1, 7, 10, 6, 4, 5, 11, 12, 13});
        showChoice("Measure_Unit_Area_TT", "Measure_Unit_Area_MSG", keys,
                   actionsTitles(TRMeasurementFormatter::titlesOfAreaFormats(actionsNumbers(keys)),
                                 keys.size()),
                   platform::Value(int64_t(s.areaFormat())), cellID, unitStore([](int64_t v) {
                       TRSettingsDAO::sharedDAO().setAreaFormat(int8_t(v));
                   }));
        return true;
    case TRMiscCellIDAssistCoordinateType: {
        // The titles are fetched one by one here, walking the keys so that both lists line up. The
        // choice goes through unitStore too, so it posts the same unit notification as a change of
        // distance or speed unit.
        keys = actionsKeys({0, 1, 2, 3});
        std::vector<std::string> titles;
        for (const auto& key : keys)
            titles.push_back(
                TRMeasurementFormatter::stringFromAssistCoordinateType(key.int64Value()));
        showChoice("AssistCType_Set_TT", "AssistCType_Set_MSG", keys, titles,
                   platform::Value(s.assistCoordinateType()), cellID, unitStore([](int64_t v) {
                       TRSettingsDAO::sharedDAO().setAssistCoordinateType(v);
                   }));
        return true;
    }
    // False tells selectCellID to offer the id to the next group.
    default:
        return false;
    }
}

void TRMiscViewController::showWorkingCategoryPicker() {
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    // The working folder is kept by TRConfigurationsDAO, not by TRSettingsDAO like the unit
    // choices. The picker is shown as a child controller instead of being pushed, and it reports
    // through its selection block, so the row has to be reloaded there by hand.
    auto picker = TRCategoryPickerPanelController::
        pickerWithCurrentCategoryForItemsWithFooterSelectionBlockDismissBlock(
            TRConfigurationsDAO::sharedDAO().workingCategory(), {},
            actionsLocalized("Detail_Operation_PickCategoryInfo"),
            [weak](const std::shared_ptr<TRUserCategory>& category) {
                // Without a category the stored working folder stays as it was.
                if (!category)
                    return;
                TRConfigurationsDAO::sharedDAO().setWorkingCategory(category);
                if (auto self = weak.lock())
                    self->reloadCellID(TRMiscCellIDWorkingFolder);
            },
            nullptr);
    showChildViewControllerAnimatedCompletion(picker, true, nullptr);
}

bool TRMiscViewController::selectGPSCell(uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    switch (cellID) {
    case TRMiscCellIDGPSAccuracy: {
        // The location constants themselves serve as keys. They are read as whole numbers to fetch
        // the titles and as doubles for the setting, so both constants must be whole numbers for
        // the titles to fit.
        const std::vector<platform::Value> keys{
            platform::Value(TRLocationAccuracyBestForNavigation),
            platform::Value(TRLocationAccuracyBest)};
        showChoice(
            "Set_GPS_Accuracy_TT", "Set_GPS_Accuracy_MSG", keys,
            actionsTitles(TRMeasurementFormatter::titlesOfLocationAccuracies(actionsNumbers(keys)),
                          keys.size()),
            platform::Value(s.gpsAccuracy()), cellID, [weak](const platform::Value& key) {
                // Stored before the notification is posted, so an observer that reads the accuracy
                // on being told gets the new one.
                TRSettingsDAO::sharedDAO().setGpsAccuracy(key.doubleValue());
                if (auto self = weak.lock())
                    self->postNotification(gpsAccuracyChangeNotification);
            });
        return true;
    }
    case TRMiscCellIDGPSActivityType: {
        std::vector<platform::Value> keys;
        std::vector<std::string> titles;
        // Keys and titles come from one pass over the shared list of types, so they can't fall out
        // of step and a type added to that list is offered here too.
        for (const auto& type : gpsActivityTypes()) {
            keys.emplace_back(type->type());
            titles.push_back(type->title());
        }
        auto input = makeChoice(actionsLocalized("Set_GPS_Activity_Type_TT"),
                                actionsLocalized("Set_GPS_Activity_Type_MSG"), keys, titles,
                                platform::Value(s.gpsActivityType()), cellID,
                                [weak](const platform::Value& key) {
                                    // The setting is written first and announced second, as with
                                    // the accuracy, and this notification has its own name so that
                                    // observers can tell the two apart.
                                    TRSettingsDAO::sharedDAO().setGpsActivityType(key.int64Value());
                                    if (auto self = weak.lock())
                                        self->postNotification(gpsActivityTypeChangeNotification);
                                });
        // True even though nothing opens: the id belongs to this group, and false would send
        // selectCellID on to the remaining ones.
        if (!input)
            return true;
        // The block has to be set before the push, which is why this row uses makeChoice and not
        // showChoice. It receives only the key, so the type is looked up again from it; a key
        // without a type shows no detail.
        input->setDetailBlock([](const platform::Value& key) -> std::optional<std::string> {
            auto type = gpsActivityTypeOfType(key.int64Value());
            return type ? type->subtitle() : std::nullopt;
        });
        pushViewControllerAnimated(input, true);
        return true;
    }
    case TRMiscCellIDGPSMinTrackInterval:
        showSlider(
            "Set_GPS_MinTrackInterval_TT", "Set_GPS_MinTrackInterval_MSG",
            s.gpsTrackMinTimeToRecord(), 0, 300, 1,
            [](float value) {
                // Rounding comes before the test, so 0.4 shows the no-limit text and 0.5 already
                // counts as one second. A stored 0 therefore stands for no limit.
                if (std::round(value) == 0)
                    return actionsLocalized("Set_GPS_MinTrackInterval_NoLimit");
                return KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                           std::round(value), 3, false)
                    .value_or(std::string());
            },
            cellID,
            [](double value) {
                // Rounded just as in the label, so the number stored is the one the person saw:
                // 59.6 is shown and stored as 60 seconds.
                TRSettingsDAO::sharedDAO().setGpsTrackMinTimeToRecord(std::round(value));
            });
        return true;
    case TRMiscCellIDGPSMinTrackDistance:
        showSlider(
            "Set_GPS_MinTrackDistance_TT", "Set_GPS_MinTrackDistance_MSG",
            s.gpsTrackMinDistanceToRecord(), 0, 500, 1,
            [](float value) {
                // As with the interval, a value that rounds to 0 means no minimum distance, and
                // the store below rounds the same way.
                if (std::round(value) == 0)
                    return actionsLocalized("Set_GPS_MinTrackDistance_NoLimit");
                return TRStringFromDistance(true, std::round(value));
            },
            cellID,
            [](double value) {
                TRSettingsDAO::sharedDAO().setGpsTrackMinDistanceToRecord(std::round(value));
            });
        return true;
    case TRMiscCellIDGPSTrackLineColor:
        showTrackLineColorInput();
        return true;
    case TRMiscCellIDGPSTrackLineWidth:
        showSlider(
            "Set_GPS_TrackLineWidth_TT", "Set_GPS_TrackLineWidth_MSG", s.gpsDefaultTrackLineWidth(),
            0, 30, 1, [](float value) { return KSFormat("%.1f", std::round(double(value))); },
            cellID,
            [weak](double value) {
                // The width must be in the settings before applyTrackStyle runs, since that method
                // takes no argument and reads the settings. The value is rounded as in the label:
                // 4.6 is shown as 5.0 and stored as 5.
                TRSettingsDAO::sharedDAO().setGpsDefaultTrackLineWidth(float(std::round(value)));
                if (auto self = weak.lock())
                    self->applyTrackStyle();
            });
        return true;
    case TRMiscCellIDGPSCurrentPositionAlpha:
        showSlider(
            "Set_GPS_CurrentPos_Alpha_TT", "Set_GPS_CurrentPos_Alpha_MSG",
            double(s.gpsCurrentPositionMaxAlpha()) * 100, 10, 100, 1,
            [](float value) { return KSFormat("%.0f%%", std::round(double(value))); }, cellID,
            [weak](double value) {
                // The slider works in percent and the setting is a fraction: a stored 0.5 opens
                // the slider at 50, and 35 is stored as 0.35. The clamp repeats the slider's
                // limits of 10 and 100, so even a value of 4 would be stored as 0.1 and the marker
                // can't vanish altogether.
                TRSettingsDAO::sharedDAO().setGpsCurrentPositionMaxAlpha(
                    float(std::clamp(value / 100, 0.1, 1.0)));
                if (auto self = weak.lock())
                    self->applyCurrentPositionMarker();
            });
        return true;
    case TRMiscCellIDGPSCurrentPositionColorIndex: {
        std::vector<platform::Value> keys;
        std::vector<std::string> titles;
        // Index 0 has the text for the default, while 1 to 6 are named by putting the number into
        // a localized format. The index is the stored value, so the upper limit here and the range
        // test for the preselected entry have to change together.
        for (int64_t index = 0; index <= 6; ++index) {
            keys.emplace_back(index);
            titles.push_back(
                index == 0
                    ? actionsLocalized("Default")
                    : KSFormat(actionsLocalized("Set_GPS_CurrentPos_ColorIndex_ColorName_Fmt"),
                               long(index)));
        }
        // A stored index outside 0 to 6 would match no entry, so the default is preselected
        // instead: 9 opens with 0 marked. This affects the preselection alone; the stored number
        // changes when an entry is chosen.
        const int32_t current = s.gpsCurrentPositionColorIndex();
        auto input = makeChoice(actionsLocalized("Set_GPS_CurrentPos_ColorIndex_TT"),
                                actionsLocalized("Set_GPS_CurrentPos_ColorIndex_MSG"), keys, titles,
                                platform::Value(int64_t(current >= 0 && current < 7 ? current : 0)),
                                cellID, [weak](const platform::Value& key) {
                                    // Written first, because applyCurrentPositionMarker reads the
                                    // colour back from the settings.
                                    TRSettingsDAO::sharedDAO().setGpsCurrentPositionColorIndex(
                                        int32_t(key.int64Value()));
                                    if (auto self = weak.lock())
                                        self->applyCurrentPositionMarker();
                                });
        if (!input)
            return true;
        // The icons come from the class of the map's marker, looked up by the same index that is
        // stored, so an entry shows the image that class has for it.
        input->setIconBlock([](const platform::Value& key) {
            return TRMapCurrentPositionAnnotation::iconImageOfColorIndex(int32_t(key.int64Value()));
        });
        pushViewControllerAnimated(input, true);
        return true;
    }
    default:
        return false;
    }
}

void TRMiscViewController::showTrackLineColorInput() {
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    auto input = TRInputColorViewController::
        inputViewControllerWithTitleSubTitleColorInvalidColorDisableAlphaCompletion(
            actionsLocalized("Set_GPS_TrackLineColor_TT"),
            actionsLocalized("Set_GPS_TrackLineColor_MSG"),
            TRSettingsDAO::sharedDAO().gpsDefaultTrackLineColor(), KSColorNone, false,
            [weak](KSColor color, std::optional<std::string>&) {
                // The colour is stored whether or not the screen still exists. With the screen
                // alive, applyTrackStyle then reads it back for the running track, and the row is
                // reloaded here because this editor isn't made through makeChoice or showSlider.
                TRSettingsDAO::sharedDAO().setGpsDefaultTrackLineColor(color);
                if (auto self = weak.lock()) {
                    self->applyTrackStyle();
                    self->reloadCellID(TRMiscCellIDGPSTrackLineColor);
                }
                return true;
            });
    pushViewControllerAnimated(input, true);
}

// The track being recorded takes the default colour and width at once.
void TRMiscViewController::applyTrackStyle() {
    auto recorder = TRGPSTrackManager::sharedManager();
    auto track = recorder ? recorder->trackPath() : nullptr;
    // Without a recorder or a track there is nothing to restyle, and the new values simply stay in
    // the settings.
    if (!track)
        return;
    // Colour and width are both read from the settings and both set, whichever of them was
    // changed. One method can thus serve both editors, provided they store before they call it.
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    track->setLineColor(s.gpsDefaultTrackLineColor());
    track->setLineWidth(s.gpsDefaultTrackLineWidth());
    // The track already has its new style at this point; the reload makes the main map take it
    // over. Without a main map just this last step is left out.
    if (auto map = TRMapViewManager::mainMapViewManager())
        map->reloadItem(track);
}

// The position marker takes the alpha, colour and display mode at once.
void TRMiscViewController::applyCurrentPositionMarker() {
    auto map = TRMapViewManager::mainMapViewManager();
    // The marker is asked for only when there is a map, so a marker found here proves that the map
    // exists too. The update at the end relies on that.
    auto marker = map ? map->currentUserPositionAnnotation() : nullptr;
    if (!marker)
        return;
    // All three properties are set on each call, so the alpha slider, the colour choice and the
    // simple-mode switch can share this method. Each has to write its setting before calling.
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    marker->setMaxAlpha(s.gpsCurrentPositionMaxAlpha());
    marker->setColorIndex(s.gpsCurrentPositionColorIndex());
    marker->setUseSimpleDisplayMode(s.gpsCurrentPositionSimpleModeEnabled());
    // Comes last so that the icon is updated with all three new values on the marker, not with a
    // mix of old and new.
    map->updateIconOfAnnotation(marker);
}

bool TRMiscViewController::selectEditorCell(uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    switch (cellID) {
    case TRMiscCellIDDownloadConcurrentCount:
        showSlider(
            "Set_Download_Max_Concurrent_Count_TT", "Set_Download_Max_Concurrent_Count_MSG",
            double(s.downloadTiledMapMaxConcurrentCount()), 1, 10, 1,
            [](float value) { return KSFormat("%d", int(std::lround(value))); }, cellID,
            [](double value) {
                // Rounded to a whole count of at least 1, so that 2.6 is stored as 3 and a value
                // that rounds to 0 still leaves one download at a time.
                TRSettingsDAO::sharedDAO().setDownloadTiledMapMaxConcurrentCount(
                    std::max<int64_t>(1, std::llround(value)));
                // The download manager is told only that the setting changed and isn't handed the
                // number, so the setting has to be written before this call.
                if (auto downloads = TRTiledMapDownloadManager::sharedManager())
                    downloads->settingMaxConcurrentCountDidChange();
            });
        return true;
    case TRMiscCellIDPlacemarkDefaultIcon:
        showDefaultIconChooser();
        return true;
    case TRMiscCellIDDirectionRouteStyle:
        // This screen gets no completion from here, so nothing in this method reloads the row
        // after a change.
        pushViewControllerAnimated(std::make_shared<TRDirectionRouteStyleViewController>(), true);
        return true;
    case TRMiscCellIDInfoPanelWidth: {
        const double minimum = TRSettingsMinInfoPanelWidthPercentage();
        const double maximum = TRSettingsMaxInfoPanelWidthPercentage();
        // The stored width is clamped for the slider's start, since the system width is stored as
        // 0 and lies below the range. A stored 0 thus opens at the minimum, which is labelled as
        // the system width. The step of 0.01 is one percent.
        showSlider(
            "Other_Set_Onmap_InfoPanel_Default_Width", "Other_Set_InfoPanel_WidthPercent_MSG",
            std::clamp(s.onmapInfoPanelDefaultWidthPercentage(), minimum, maximum), minimum,
            maximum, 0.01,
            [](float value) {
                // The label and the store use the same test, so the text for the system width and
                // the stored 0 go together. A new rule for that width belongs in the shared test,
                // not in one of the two.
                if (actionsIsSystemPanelWidth(value))
                    return actionsLocalized("Other_Set_InfoPanel_WidthPercent_System");
                return KSFormat("%.0f%%", double(value) * 100);
            },
            cellID,
            [](double value) {
                TRSettingsDAO::sharedDAO().setOnmapInfoPanelDefaultWidthPercentage(
                    actionsIsSystemPanelWidth(value) ? 0 : value);
            });
        return true;
    }
    case TRMiscCellIDInfoPanelPosition: {
        std::vector<platform::Value> keys;
        std::vector<std::string> titles;
        // The nine positions are stored by number, 0 to 8, and get their names from the same
        // function that supplies the position's row text.
        for (int64_t position = 0; position <= 8; ++position) {
            keys.emplace_back(position);
            titles.push_back(textOfInfoPanelPosition(int32_t(position)));
        }
        showChoice("Other_Set_Onmap_InfoPanel_Default_Position", "Other_Set_InfoPanel_Position_MSG",
                   keys, titles, platform::Value(int64_t(s.onmapInfoPanelDefaultPosition())),
                   cellID, [](const platform::Value& key) {
                       TRSettingsDAO::sharedDAO().setOnmapInfoPanelDefaultPosition(
                           int32_t(key.int64Value()));
                   });
        return true;
    }
    case TRMiscCellIDSearchSuggestionCount:
        showSlider(
            "Other_Set_Search_Suggestion_Count_TT", "Other_Set_Search_Suggestion_Count_MSG",
            double(s.maxSearchSuggestionCount()), 0, 100, 1,
            [](float value) { return textOfSearchSuggestionCount(uint32_t(std::lround(value))); },
            cellID,
            [](double value) {
                // Negative values are raised to 0 before the cast, because a negative number
                // turned into an unsigned one would become a huge count. A value of 19.7 is stored
                // as 20, matching the label's rounding.
                TRSettingsDAO::sharedDAO().setMaxSearchSuggestionCount(
                    uint32_t(std::llround(std::max(0.0, value))));
            });
        return true;
    case TRMiscCellIDMailShareAddresses:
        showMailAddressesInput();
        return true;
    case TRMiscCellIDContactsFile:
        showContactsFilePicker();
        return true;
    default:
        return false;
    }
}

void TRMiscViewController::showDefaultIconChooser() {
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    auto chooser = TRChooseIconViewController::controllerWithPreviousIconID(
        TRSettingsDAO::sharedDAO().placemarkDefaultIconID(), true,
        [weak](const std::shared_ptr<TRUserImage>& icon) {
            // Choosing no icon is stored as id 0, so this callback also replaces an earlier choice
            // when it is called without an icon.
            TRSettingsDAO::sharedDAO().setPlacemarkDefaultIconID(icon ? icon->imageID() : 0);
            if (auto self = weak.lock())
                self->reloadCellID(TRMiscCellIDPlacemarkDefaultIcon);
        });
    pushViewControllerAnimated(chooser, true);
}

void TRMiscViewController::showMailAddressesInput() {
    // This editor has no completion; it reports to the screen as its delegate, in
    // inputTextsViewControllerDidClickKeyOperationWithValues. A setting that was never filled is
    // handed over as an empty list.
    auto input = TRInputEmailAddressesViewController::
        controllerWithTitleDescriptionInitValuesKeyboardTypeDelegate(
            actionsLocalized("Other_Set_Mail_Share_Address_TT"),
            actionsLocalized("Other_Set_Mail_Share_Address_MSG"),
            TRSettingsDAO::sharedDAO().mailShareAddresses().value_or(std::vector<std::string>()),
            platform::KeyboardType::EmailAddress, selfAs<TRMiscViewController>());
    pushViewControllerAnimated(input, true);
}

void TRMiscViewController::inputTextsViewControllerDidClickKeyOperationWithValues(
    TRInputTextsViewController&, const std::vector<std::string>& values) {
    // The values replace the whole stored list, so an address missing from them is dropped. The
    // sending controller isn't looked at: a second editor with this screen as its delegate would
    // overwrite the mail addresses unless the two were told apart here.
    TRSettingsDAO::sharedDAO().setMailShareAddresses(values);
    reloadCellID(TRMiscCellIDMailShareAddresses);
}

bool TRMiscViewController::selectOtherCell(uint32_t cellID) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    switch (cellID) {
    case TRMiscCellIDRegionDetect: {
        const auto keys = actionsKeys({0, 1, 2});
        // The message quotes the title of the automatic option, so it is put together here.
        // showChoice could not do that, as it takes the message as a key and localizes it
        // unchanged. The titles follow the keys: 0 automatic, 1 in China, 2 outside China.
        if (auto input =
                makeChoice(actionsLocalized("Other_Set_Use_Region_Picker_TT"),
                           KSFormat(actionsLocalized("Other_Set_Use_Region_Picker_MSG"),
                                    actionsLocalized("Other_Set_Use_Region_Detect_Opt_Auto")),
                           keys,
                           {actionsLocalized("Other_Set_Use_Region_Detect_Opt_Auto"),
                            actionsLocalized("Other_Set_Use_Region_Detect_Opt_InChina"),
                            actionsLocalized("Other_Set_Use_Region_Detect_Opt_OutChina")},
                           platform::Value(s.useRegionDetectType()), cellID,
                           [weak](const platform::Value& key) {
                               // Stored before the map is looked at, so that
                               // didChooseRegionDetectType works with the new region setting in
                               // place.
                               TRSettingsDAO::sharedDAO().setUseRegionDetectType(key.int64Value());
                               if (auto self = weak.lock())
                                   self->didChooseRegionDetectType();
                           }))
            pushViewControllerAnimated(input, true);
        return true;
    }
    case TRMiscCellIDSpeechLanguage:
        showSpeechLanguageChoice();
        return true;
    case TRMiscCellIDSearchAPI:
        showSearchAPIChoice();
        return true;
    case TRMiscCellIDSearchAPIKey:
        showSearchAPIKeyInput();
        return true;
    case TRMiscCellIDPhotoQuality: {
        const auto keys = actionsKeys({0, 1, 2});
        std::vector<std::string> titles;
        // A quality without a title gets an empty one instead of being skipped; skipping it would
        // shift the later titles onto the wrong keys.
        for (const auto& key : keys)
            titles.push_back(KSPhotoQualityTitle(uint8_t(key.int64Value())).value_or(""));
        showChoice("Other_Set_Photo_Quality_TT", "Other_Set_Photo_Quality_MSG", keys, titles,
                   platform::Value(int64_t(s.photoQuality())), cellID,
                   [](const platform::Value& key) {
                       TRSettingsDAO::sharedDAO().setPhotoQuality(uint16_t(key.int64Value()));
                   });
        return true;
    }
    case TRMiscCellIDExternalKeyboard:
        showExternalKeyboardShortcuts();
        return true;
    default:
        return false;
    }
}

// A base map that needs another projection than the map's moves the map
// to it (a base map switched off needs none).
void TRMiscViewController::didChooseRegionDetectType() {
    auto map = TRMapViewManager::mainMapViewManager();
    if (!map || map->mapTileLayerType() == 4)
        return;
    const TRMapProjectionID needed = map->mapProjectionForCurrentMapTileLayer();
    // The map is switched only when the two projections differ, so a region choice that keeps the
    // projection leaves the map as it is.
    if (needed != map->mapProjectionID())
        TRSwitchMapProjection(map.get(), needed, this);
}

void TRMiscViewController::showSpeechLanguageChoice() {
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    const auto keys = actionsKeys({0, 1, 2});
    auto input = makeChoice(
        actionsLocalized("Other_Set_Speech_Language_TT"),
        actionsLocalized("Other_Set_Speech_Language_MSG"), keys,
        {textOfSpeechLanguage(0), textOfSpeechLanguage(1), textOfSpeechLanguage(2)},
        platform::Value(TRSettingsDAO::sharedDAO().directionRouteSpeechLanguage()),
        TRMiscCellIDSpeechLanguage, [](const platform::Value& key) {
            // The language is stored first, and the sample is then spoken with the language passed
            // along explicitly. Key 1 speaks "English", key 2 the Chinese sample, and key 0 the
            // name of the system voice's language with language 0.
            const int64_t language = key.int64Value();
            TRSettingsDAO::sharedDAO().setDirectionRouteSpeechLanguage(language);
            // A sample in the voice chosen.
            std::string sample = language == 1   ? std::string("English")
                                 : language == 2 ? std::string("简体中文")
                                                 : systemVoiceLanguageDisplayName();
            // The system voice may have no language name. There is nothing to say then, but the
            // choice has been stored all the same.
            if (!sample.empty())
                TRInstructionSpeechManager::sharedManager()->speakTextConflictPolicyInLanguage(
                    sample, TRSpeechConflictPolicyInterrupt,
                    language == 1 || language == 2 ? language : 0);
        });
    if (!input)
        return;
    input->setDetailBlock([](const platform::Value& key) -> std::optional<std::string> {
        // Only the system entry gets a detail line, naming the language that voice speaks; the
        // other two already name theirs in the title.
        if (key.int64Value() != 0)
            return std::nullopt;
        return systemVoiceLanguageDisplayName();
    });
    pushViewControllerAnimated(input, true);
}

void TRMiscViewController::showSearchAPIChoice() {
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    // The keys are the stored service numbers in the order offered, so the first entry stores 1.
    // The titles below are listed by hand in this same order and have to be moved together with
    // the keys.
    const auto keys = actionsKeys({1, 0, 3});
    auto input = makeChoice(actionsLocalized("Other_Set_Search_API_TT"),
                            actionsLocalized("Other_Set_Search_API_MSG"), keys,
                            {textOfSearchAPI(1), textOfSearchAPI(0), textOfSearchAPI(3)},
                            platform::Value(TRSettingsDAO::sharedDAO().searchAPI()),
                            TRMiscCellIDSearchAPI, [weak](const platform::Value& key) {
                                TRSettingsDAO::sharedDAO().setSearchAPI(key.int64Value());
                                // Runs inside the store callback, so the choice is still open at
                                // this point and its own row is reloaded only afterwards.
                                // didChooseSearchAPI puts off opening the key editor for this
                                // reason.
                                if (auto self = weak.lock())
                                    self->didChooseSearchAPI(key.int64Value());
                            });
    if (!input)
        return;
    input->setDetailBlock([](const platform::Value& key) -> std::optional<std::string> {
        // Key 0 is the Google service. The stored key is checked whenever the detail is asked for,
        // not once when the list is built, so the hint depends on the state at that moment.
        if (key.int64Value() == 0 && !TRSettingsDAO::sharedDAO().hasValidGoogleSearchAPIKey())
            return actionsLocalized("Other_Set_Search_API_DESC_NoKey");
        return std::nullopt;
    });
    pushViewControllerAnimated(input, true);
}

// The key row follows the service; Google without a key opens the key
// editor once the choice has closed.
void TRMiscViewController::didChooseSearchAPI(int64_t api) {
    reloadCellID(TRMiscCellIDSearchAPIKey);
    // Only Google without a valid key needs the editor. For any other service, or with a key in
    // place, reloading the key row is all there is to do.
    if (api != 0 || TRSettingsDAO::sharedDAO().hasValidGoogleSearchAPIKey())
        return;
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    // This method is called from within the choice's completion, and pushing the key editor right
    // here would mix with the choice still closing. Queued on the main thread, the push waits
    // until the completion has returned.
    platform::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // The row and table are looked up when the block runs, not when it is queued, as the
        // screen may have changed in between. A screen set up without the key row opens no editor.
        auto indexPath = self->indexPathOfCellID(TRMiscCellIDSearchAPIKey);
        auto* table = self->tableView();
        if (!indexPath || !table)
            return;
        self->tableViewDidSelectRowAtIndexPath(*table, *indexPath);
    });
}

// The contacts of the search screens come from a vCard file the person
// keeps in Documents (copied in through the file share or the desktop).
void TRMiscViewController::showContactsFilePicker() {
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    auto picker = std::make_shared<TRDocumentPickerViewController>(
        TRDocumentPickerContentTypeLocal, false,
        [](const TRDocumentItemPtr& document) {
            // Folders pass the filter whatever their name, so that the person can go into them to
            // find a file.
            if (document->type() == TRDocumentItemTypeFolder)
                return true;
            // The extension is compared in lower case and with its dot, as std::filesystem returns
            // it: "Friends.VCF" gives ".vcf" and is offered, while "friends.txt" is not.
            std::string extension = KSString::lowercaseString(
                std::filesystem::path(KSURL::path(document->url().value_or("")))
                    .extension()
                    .string());
            return extension == ".vcf" || extension == ".vcard";
        },
        nullptr);
    picker->setPickCompletionBlock([weak](const TRDocumentItemPtr& document, bool cancelled) {
        // After a cancel, or without a document that has a URL, the contacts file chosen earlier
        // stays in place.
        if (cancelled || !document || !document->url())
            return;
        // The setting takes a file path, so the document's URL is converted first. Only the path
        // is stored here; the file isn't opened.
        TRSettingsDAO::sharedDAO().setContactsFilePath(KSURL::path(*document->url()));
        if (auto self = weak.lock())
            self->reloadCellID(TRMiscCellIDContactsFile);
    });
    pushViewControllerAnimated(picker, true);
}

void TRMiscViewController::showSearchAPIKeyInput() {
    std::weak_ptr<TRMiscViewController> weak = selfAs<TRMiscViewController>();
    const std::string google = actionsLocalized("Other_Set_Search_API_Opt_Google");
    // The button's label is also put into the description, which refers the reader to it. Using
    // one string for both keeps them the same in every language.
    const std::string help = actionsLocalized("Other_Set_Search_API_SetKey_HelpButton");
    auto input = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeCompleton(
            google + actionsLocalized("Other_Set_Search_API_SetKey_Title_Subfix"),
            KSFormat(actionsLocalized("Other_Set_Search_API_SetKey_Desc"), google, help),
            std::string(), false, std::nullopt, int64_t(platform::KeyboardType::Default),
            [weak](const std::string& text, std::optional<std::string>*) {
                // Stored as entered. Whether it counts as a valid key is asked later through
                // hasValidGoogleSearchAPIKey, when a search service is offered or chosen. The row
                // is reloaded afterwards because it reads the new state from the settings.
                TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(text);
                if (auto self = weak.lock())
                    self->reloadCellID(TRMiscCellIDSearchAPIKey);
                return true;
            });
    input->setMiddleButtonClickBlock(help, [] {
        std::string url = TRSettingsLinks::manualPageURL(kSearchAPIKeyManualTopic);
        // Without a page address the button does nothing, and the editor stays open either way.
        if (!url.empty())
            platform::Application::shared().openURL(url);
    });
    pushViewControllerAnimated(input, true);
}

// ---- Switches ----

void TRMiscViewController::switchCellDidChange(TRSwitchCell& cell) {
    TRSettingsDAO& s = TRSettingsDAO::sharedDAO();
    const bool on = cell.isOn();
    auto map = TRMapViewManager::mainMapViewManager();
    // These numbers are the switch ids given to the cells when they are made, not the cell ids of
    // the rows: the external keyboard is switch 11 but cell 39. Renumbering a case means changing
    // the id its cell is made with as well. Each case writes the setting first and then tells
    // whoever follows it; without a main map only the setting is written.
    switch (cell.switchCellID()) {
    case 0:
        s.setGpsAutoStart(on);
        break;
    case 1:
        s.setGpsAddLastPoint(on);
        break;
    case 2:
        s.setGpsStartEditingAfterSave(on);
        break;
    case 3:
        s.setDownloadTiledMapUseWiFiOnly(on);
        // The manager is told without the new value, so this must stay below the line that stores
        // it.
        if (auto downloads = TRTiledMapDownloadManager::sharedManager())
            downloads->settingUseWiFiOnlyDidChange();
        break;
    case 4:
        s.setScreenAlwaysOn(on);
        // Enabling and disabling have to pass the same reason, or the switch could not take back
        // what it had turned on.
        if (on)
            KSScreenAlwaysOnManager::enableForReason(kScreenAlwaysOnReason);
        else
            KSScreenAlwaysOnManager::disableForReason(kScreenAlwaysOnReason);
        break;
    case 5:
        s.setMapZoomOutForTripleTap(on);
        if (map)
            map->setMapZoomOutForTripleTapEnabled(on);
        break;
    case 6:
        s.setDisallowRotateAndTiltMapByGesture(on);
        if (map)
            map->disallowRotateAndTiltMapByGesture(on);
        break;
    case 7:
        s.setEnableSnapToPlaceWhenEditing(on);
        if (map)
            map->setSnapWhenEditingEnable(on);
        break;
    case 8:
        s.setSetTimeWhileAddingPlace(on);
        break;
    case 9:
        // The setting says that asking is disabled, so the switch is stored reversed: on writes
        // false and off writes true. Whatever draws this switch has to reverse it again.
        s.setDisableAskForUpdate(!on);
        if (on) {
            // The check is supplied from outside and may be unset, so it is tested before the
            // call. Turning the switch off starts no check.
            if (const auto& check = TRSettingsAppBindingBound().checkForLatestVersion)
                check(false, true);
        }
        break;
    case 10:
        s.setNeedSelectPhotoAfterAddedToMap(on);
        break;
    case 11:
        s.setEnableExternalKeyboardControl(on);
        // The list of shortcuts appears when control by keyboard is turned on, not when it is
        // turned off. Tapping the row shows the same list without changing the setting.
        if (on)
            showExternalKeyboardShortcuts();
        break;
    case 12:
        // Reversed like the update switch: the setting says that clearing is disabled, so on
        // writes false.
        s.setDisableAutoClearOnlinemapCacheAfterEdit(!on);
        break;
    case 13:
        s.setGpsCurrentPositionSimpleModeEnabled(on);
        // Needs the line above to have run, as the display mode is read back from the settings
        // together with the alpha and the colour.
        applyCurrentPositionMarker();
        break;
    default:
        break;
    }
}

void TRMiscViewController::showExternalKeyboardShortcuts() {
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        actionsLocalized("Other_Set_ExtKB_Shortcut_Alert_TT"),
        actionsLocalized("Other_Set_ExtKB_Shortcut_Alert_MSG"), this);
}
