/*
 * Turns the text of the search field into a list of places, in two stages that share
 * `_resultList`, `_query` and a cancel flag belonging to each run. startSearch runs on the main
 * thread: it reads coordinates out of the text, lists them and hands the rest to a worker. The
 * worker waits for the addresses of those coordinate places, then asks the chosen search service.
 * Its answer hops back to the main thread, where it joins the list and finishSearch closes the
 * run. Places and screen state are changed on the main thread, so the worker itself only waits and
 * checks its flag.
 */
#include "location/search/TRSearchPlaceViewController.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSStringBuilding.h"
#include "geometry/grid/TRPlusCode.h"
#include "geometry/grid/TRUTMGrid.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/query/TRAppleGeoQuery.h"
#include "location/query/TRAutoNavGeoQuery.h"
#include "location/query/TRGoogleGeoQuery.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/CNumbers.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

std::string placeSearchLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<TRUserPlacemark> newCoordinatePlace(TRLocationCoordinate coordinate,
                                                    const std::optional<std::string>& title) {
    auto place =
        std::make_shared<TRUserPlacemark>(coordinate, TRCoordinateTypeReal, TRAnnotationType(4));
    place->setTitle(title);
    return place;
}

// "lat, lon" with an ASCII or a full-width comma; nothing when the pair is
// not a valid coordinate.
std::optional<TRLocationCoordinate> decimalPairOfKeyword(const std::string& keyword) {
    // Group 2 is the separator. The full-width comma is three UTF-8 bytes and the regex works byte
    // by byte, so it has to be an alternative in the group; a character class would match single
    // bytes of it.
    static const std::regex pattern(
        "^\\s*[-+]?\\d+([.]\\d+)?\\s*(,|\xEF\xBC\x8C)\\s*[-+]?\\d+([.]\\d+)?\\s*$");
    std::smatch match;
    if (!std::regex_match(keyword, match, pattern))
        return std::nullopt;
    // For "48.85, 2.35" the separator is at 5 with length 1, which leaves "48.85" and " 2.35".
    // Using the matched length skips all three bytes of a full-width comma.
    const size_t comma = size_t(match.position(2));
    const std::string latitudeText = keyword.substr(0, comma);
    const std::string longitudeText = keyword.substr(comma + size_t(match.length(2)));
    TRLocationCoordinate coordinate{platform::cStrtod(latitudeText.c_str(), nullptr),
                                    platform::cStrtod(longitudeText.c_str(), nullptr)};
    // The pattern checks the shape only and lets numbers of any size through, so the range is
    // decided here.
    if (!TRLocationCoordinateIsValid(coordinate))
        return std::nullopt;
    return coordinate;
}

bool keywordMatchesIgnoringCase(const std::string& keyword, const char* pattern) {
    const std::regex expression(pattern, std::regex::icase);
    return std::regex_match(keyword, expression);
}

// One address look-up the run waits for, at most a given time; an answer
// after that time is dropped.
struct PlaceAddressWait {
    // Guards both flags below. The worker and the main queue each hold the struct through a shared
    // pointer, because an answer may arrive after the worker has moved on.
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // Set by the worker when its time is up; from then on the answer must leave the place alone.
    bool gaveUp = false;
};

} // namespace

// ---- Reading a keyword ------------------------------------------------------

std::vector<std::shared_ptr<TRUserPlacemark>>
TRSearchPlaceViewController::coordinatePlacesOfKeyword(const std::string& keyword,
                                                       TRLocationCoordinate center) {
    // The first three forms exclude one another: a pair needs a comma, UTM has a single letter and
    // MGRS has three. The plus code reader is tried whatever they found, so its place comes last.
    std::vector<std::shared_ptr<TRUserPlacemark>> places;
    // No coordinate text is this long; the regex matcher recurses per
    // character, so a long pasted text would exhaust the stack.
    constexpr size_t kLongestCoordinateText = 128;
    if (keyword.size() > kLongestCoordinateText)
        return places;
    if (auto coordinate = decimalPairOfKeyword(keyword))
        places.push_back(newCoordinatePlace(
            *coordinate, TRMeasurementFormatter::stringFromCoordinateWithFormatDirection(
                             *coordinate, TRCoordinateFormat(3), false)));
    // The zone number is not bounded by this pattern; a text such as "33N 500000 4649776" becomes
    // a place only if the conversion yields a valid coordinate.
    if (keywordMatchesIgnoringCase(
            keyword, "^\\s*[0-9]+\\s*[ns]\\s*\\d+(\\.\\d+)?\\s*\\d+(\\.\\d+)?\\s*$")) {
        TRLocationCoordinate coordinate = TRCoordinateFromUTMString(keyword, nullptr);
        if (TRLocationCoordinateIsValid(coordinate))
            places.push_back(
                newCoordinatePlace(coordinate, TRUTMStringFromCoordinate(nullptr, coordinate)));
    }
    if (keywordMatchesIgnoringCase(keyword, "^\\s*([1-9]|[1-5]\\d|60)\\s*[a-hj-np-z]\\s*"
                                            "[a-hj-np-z][a-hj-np-z]\\s*\\d+\\s*$")) {
        TRLocationCoordinate coordinate = TRCoordinateFromMGRSString(keyword, nullptr);
        if (TRLocationCoordinateIsValid(coordinate))
            places.push_back(
                newCoordinatePlace(coordinate, TRMGRSStringFromCoordinate(5, nullptr, coordinate)));
    }
    // Filled by the call below, so a short code is listed under its completed form and not as it
    // was typed.
    std::string fullCode;
    TRLocationCoordinate plus = TRCoordinateFromPlusCode(keyword, &fullCode, center);
    if (TRLocationCoordinateIsValid(plus))
        places.push_back(newCoordinatePlace(plus, fullCode));
    return places;
}

std::optional<std::string> TRSearchPlaceViewController::messageForStatus(TRGeoQueryStatus status,
                                                                         const KSError& error,
                                                                         int64_t serviceIndex) {
    switch (status) {
    // The caller asks for a message only when the list is empty, so success here means that the
    // service answered but found nothing.
    case TRGeoQueryStatusSuccess:
        return placeSearchLocalized("Geocode_NoResult_MSG");
    case TRGeoQueryStatusOverQueryLimit:
        return placeSearchLocalized("Geocode_OverLimit_MSG");
    case TRGeoQueryStatusRequestDenied:
        return placeSearchLocalized("Geocode_UnavailableError_MSG");
    case TRGeoQueryStatusNoAPIKey:
        return KSFormat(placeSearchLocalized("Geocode_No_API_Key_MSG"),
                        TRSettingsDAO::nameOfSearchAPI(serviceIndex));
    case TRGeoQueryStatusInvalidRequest:
    case TRGeoQueryStatusTravelModeNotSupported:
    case TRGeoQueryStatusWaypointsNotSupported:
    case TRGeoQueryStatusCommonError:
        return placeSearchLocalized("Geocode_CommonError_MSG");
    case TRGeoQueryStatusGeocodingFailed:
        return placeSearchLocalized("Geocode_Directions_Err_FailedGeocodingAddress");
    case TRGeoQueryStatusCityCodeFailed:
        return placeSearchLocalized("Geocode_Directions_Err_FailedGetCityCode_AutoNav");
    // The text is built as reason, then code, then suggestion; a code of 17 adds "[17] " and a
    // code of 0 adds nothing. Without a reason the general message is used. A null error has no
    // reason either, so the lines that read its code are not reached.
    case TRGeoQueryStatusServiceError: {
        const std::optional<std::string> reason =
            error ? error.localizedFailureReason() : std::nullopt;
        if (!reason || reason->empty())
            return placeSearchLocalized("Geocode_CommonError_MSG");
        std::string message =
            KSFormat(placeSearchLocalized("Geocode_Error_DetailedFormat_MSG"), *reason);
        if (error.code() != 0)
            message += KSFormat("[%ld] ", long(error.code()));
        if (auto suggestion = error.localizedRecoverySuggestion();
            suggestion && !suggestion->empty())
            message += *suggestion;
        return message;
    }
    default:
        return std::nullopt;
    }
}

std::shared_ptr<TRGeoQuery> TRSearchPlaceViewController::geoQueryForService(int64_t service) {
    if (service == 0)
        return std::make_shared<TRGoogleGeoQuery>();
    if (service == 3)
        return std::make_shared<TRAutoNavGeoQuery>();
    return std::make_shared<TRAppleGeoQuery>();
}

// ---- Starting and running a search ------------------------------------------

void TRSearchPlaceViewController::cancelRunningQuery() {
    // The flag is raised before the query is cancelled, so a completion handler triggered by the
    // cancel already sees it and drops its answer. The raised flag stays in place, so isCanceled()
    // remains true until the next search starts.
    if (_runCanceled)
        _runCanceled->store(true);
    if (_query)
        _query->cancel();
    _query = nullptr;
}

void TRSearchPlaceViewController::startSearch() {
    clearResult();
    cancelRunningQuery();
    // A new flag, not the old one reset: an earlier run may still hold the old flag, and lowering
    // it would bring that run back to life.
    _runCanceled = std::make_shared<std::atomic<bool>>(false);
    _query = geoQueryForService(TRSettingsDAO::sharedDAO().searchAPI());
    if (_searchField)
        _searchField->resignFirstResponder();

    // Without a main map manager both keep these initial values and the search still goes ahead.
    TRCoordinateRegionWithType region{};
    TRCoordinate2D center{};
    if (auto manager = TRMapViewManager::mainMapViewManager()) {
        region = manager->visibleRegionWithTypeExceptEdgeMargin(false);
        center = manager->centerCoordinateWithType();
    }
    // Half the diagonal of the visible region: corners 10 km apart give a radius of 5000 m.
    const double radius =
        TRMetersBetweenCoodinates(region.region.northeast, region.region.southwest) / 2;

    // Trimmed once, so the stored keyword, the recent entry, the coordinate reader and the service
    // all work on the same text.
    const std::string keyword =
        KSString::stringByTrimmingWhitespace(_searchField ? _searchField->text() : std::string());
    setKeyword(keyword);
    // A write: it goes through the store's update runner like every other.
    TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
        dao.addRecentSearchPlaceString(keyword);
        return true;
    });

    // Listed before the service is asked, so these places get the first numbers and stay even if
    // the service fails. The worker receives the same objects, so an address set later shows up in
    // the list.
    auto coordinatePlaces = coordinatePlacesOfKeyword(keyword, center.latlng);
    _resultList.insert(_resultList.end(), coordinatePlaces.begin(), coordinatePlaces.end());

    _lastBusyTitle =
        KSFormat(placeSearchLocalized("Search_Progress_Panel_Range_Title"),
                 KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
                     float(radius), TRSettingsDAO::sharedDAO().distanceFormat(), true, 0)
                     .value_or(std::string()));
    showBusyScreenWithTitleCancelButtonAnimated(_lastBusyTitle, true, true);

    // Keeps the screen alive while runSearch uses it. The callbacks created there hold weak
    // references instead, so a slow service does not keep the screen.
    auto self = selfAs<TRSearchPlaceViewController>();
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([self, query = _query, coordinatePlaces, keyword, center, radius,
                 canceled = _runCanceled]() mutable {
            self->runSearch(std::move(query), std::move(coordinatePlaces), std::move(keyword),
                            center, radius, std::move(canceled));
        });
}

void TRSearchPlaceViewController::runSearch(
    std::shared_ptr<TRGeoQuery> query,
    std::vector<std::shared_ptr<TRUserPlacemark>> coordinatePlaces, std::string keyword,
    TRCoordinate2D center, double radius, std::shared_ptr<std::atomic<bool>> canceled) {
    // Must not run on the main queue: it blocks on answers that are posted there, so each wait
    // would run out.
    std::weak_ptr<TRSearchPlaceViewController> weakSelf = selfAs<TRSearchPlaceViewController>();
    const double wait = _addressLookupWait;
    // Places are looked up one after another, so with the default wait two places can delay the
    // service call by up to 20 seconds. A keyword without coordinates skips the loop.
    for (const auto& place : coordinatePlaces) {
        if (canceled->load())
            return;
        auto waiting = std::make_shared<PlaceAddressWait>();
        // The look-up answers on the main queue; one that does not answer in
        // time leaves the place without a subtitle instead of holding this
        // worker for good.
        platform::DispatchQueue::main()->async([place, waiting, weakSelf, canceled] {
            TRPlacemarkQueryAddress(place, [place, waiting, weakSelf, canceled](
                                               bool found, std::optional<std::string> address) {
                std::lock_guard lock(waiting->mutex);
                // Both sides decide under the mutex, so either the answer counts or the timeout
                // does, never both.
                if (waiting->gaveUp)
                    return;
                if (found && !canceled->load()) {
                    place->setSubtitle(address);
                    if (auto self = weakSelf.lock())
                        self->updateSearchResultList();
                }
                // Set even when nothing was found or the run was cancelled, so the worker wakes at
                // once instead of sitting out the wait.
                waiting->done = true;
                waiting->answered.notify_all();
            });
        });
        // The predicate is tested before sleeping, so an answer that came before this line is not
        // missed, and a spurious wake-up does not end the wait. The lock is still held when
        // `gaveUp` is set.
        std::unique_lock lock(waiting->mutex);
        if (!waiting->answered.wait_for(lock, std::chrono::duration<double>(wait),
                                        [&] { return waiting->done; }))
            waiting->gaveUp = true;
    }
    if (canceled->load())
        return;
    // The handler captures the query itself, which keeps it alive after this function returns and
    // `_query` is cleared.
    query->searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
        keyword, center, radius,
        [weakSelf, canceled, query](std::optional<TRGeoQueryPlacemarks> places,
                                    TRGeoQueryStatus status, const KSError& error) {
            if (canceled->load())
                return;
            // The list belongs to the main thread: the places join it there.
            platform::DispatchQueue::main()->async(
                [weakSelf, canceled, places = std::move(places), status, error] {
                    auto self = weakSelf.lock();
                    // Checked again because a cancel or a new search can run on the main thread
                    // between the posting of this block and its start.
                    if (!self || canceled->load())
                        return;
                    if (status == TRGeoQueryStatusSuccess && places && !places->empty())
                        self->_resultList.insert(self->_resultList.end(), places->begin(),
                                                 places->end());
                    // The flag is still down, so `_query` belongs to this run and not to a newer
                    // one. It is cleared first so that isSearching() is already false while
                    // finishSearch refreshes the screen.
                    self->_query = nullptr;
                    self->finishSearch(status, error);
                });
        });
}

void TRSearchPlaceViewController::finishSearch(TRGeoQueryStatus status, const KSError& error) {
    hideAllBusyScreenAnimated(true);
    if (!_resultList.empty()) {
        // Only empty titles and subtitles are filled in, so a coordinate place keeps its
        // normalised title and any address already found.
        for (const auto& result : _resultList) {
            if (!result->properties())
                continue;
            if (!result->title() || result->title()->empty())
                result->setTitle(result->stringPropertyValueOfID(116));
            if (!result->subtitle() || result->subtitle()->empty())
                result->setSubtitle(
                    result->formattedAddressFromPlaceDetailWithNameStateStreetZipCode(false, true,
                                                                                      true, false));
        }
    } else if (auto message =
                   messageForStatus(status, error, TRSettingsDAO::sharedDAO().searchAPI())) {
        // Reached only with an empty list: if "48.85, 2.35" was listed and the service then
        // failed, no alert appears.
        showAlertWithTitleMessage(std::nullopt, *message);
    }
    updateSearchResultList();
    // Comes after the list update, so the places already carry their numbers when they go to the
    // map.
    if (platform::currentDevice().isTablet && !_resultList.empty())
        showResultOnMap();
}

void TRSearchPlaceViewController::progressPanelDidClickCancel(TRProgressPanel& panel) {
    (void)panel;
    // No query means that the run has already ended, so a late tap changes nothing.
    if (!_query)
        return;
    cancelRunningQuery();
    hideAllBusyScreenAnimated(true);
    // Coordinate places found before the cancel stay listed; only with nothing to show does the
    // field take the focus back.
    if (_resultList.empty() && _searchField)
        _searchField->becomeFirstResponder();
    updateSearchResultList();
}

// Numbers the whole list afresh from 1 on each call, so labels follow the list order: two
// coordinate places are "1" and "2", and the service's first place becomes "3". The status follows
// from whether the list is empty, and setting it also reloads the table.
void TRSearchPlaceViewController::updateSearchResultList() {
    if (!_resultList.empty()) {
        for (size_t i = 0; i < _resultList.size(); ++i)
            _resultList[i]->setLabelText(KSFormat("%lu", (unsigned long)(i + 1)));
        setStatus(TRSearchPlaceStatusResults);
    } else {
        setStatus(TRSearchPlaceStatusSuggestions);
    }
    reloadToolViews();
}
