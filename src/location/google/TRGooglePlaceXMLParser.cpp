/*
 * Collects the placemarks of a place search while its answer streams in. Each result gets its own
 * working placemark at its start, is filled by readResultField as inner elements end, and joins
 * the list at its end. The list and the attributions are shared with callers and guarded by
 * m_resultsMutex; the working placemark and geometry are not.
 */
#include "location/google/TRGooglePlaceXMLParser.h"

#include "model/item/TRUserPlacemark.h"

TRGooglePlaceXMLParser::TRGooglePlaceXMLParser() {
    setExpectedRootElement("PlaceSearchResponse");
}

TRGooglePlaceXMLParser::TRGooglePlaceXMLParser(std::shared_ptr<KSConnection> connection)
    : TRGoogleXMLParser(std::move(connection)) {
    setExpectedRootElement("PlaceSearchResponse");
}

std::optional<TRGooglePlacemarks> TRGooglePlaceXMLParser::resultPlacemarks() const {
    std::lock_guard lock(m_resultsMutex);
    return m_resultPlacemarks;
}

std::optional<std::string> TRGooglePlaceXMLParser::attributions() const {
    std::lock_guard lock(m_resultsMutex);
    return _attributions;
}

void TRGooglePlaceXMLParser::setAttributions(std::optional<std::string> attributions) {
    std::lock_guard lock(m_resultsMutex);
    _attributions = std::move(attributions);
}

bool TRGooglePlaceXMLParser::cancel() {
    {
        std::lock_guard lock(m_resultsMutex);
        // Back to no list at all, not to an empty one. The attributions are left as they are.
        m_resultPlacemarks.reset();
    }
    return TRGoogleXMLParser::cancel();
}

void TRGooglePlaceXMLParser::didStartElementAttributes(const std::string& elementName,
                                                       const KSXMLAttributesRef&) {
    if (elementName == "result" && currentPathMatch("result")) {
        _currentParsingPlacemark = TRGoogleNewResultPlacemark();
        _currentGeometry = TRGooglePlaceGeometry();
    }
}

void TRGooglePlaceXMLParser::didEndElement(const std::string& elementName) {
    if (currentPathMatch("status")) {
        readStatusOfCurrentElement();
    } else if (currentPathMatch("html_attributions")) {
        // Lies outside the results, so it is matched before the field reader. The setter takes the
        // lock itself and is called here with the lock free; a later element replaces the text of
        // an earlier one.
        setAttributions(currentStringValue());
    } else if (elementName == "result" && currentPathMatch("result")) {
        // Emptying the member makes end events after this result skip readResultField until
        // another result starts.
        auto place = std::move(_currentParsingPlacemark);
        _currentParsingPlacemark = nullptr;
        if (!place)
            return;
        std::lock_guard lock(m_resultsMutex);
        // Created on the first result, so callers can tell "nothing read" from a list. The 10 is
        // only room set aside, and longer answers still fit.
        if (!m_resultPlacemarks) {
            m_resultPlacemarks.emplace();
            m_resultPlacemarks->reserve(10);
        }
        m_resultPlacemarks->push_back(std::move(place));
    } else if (_currentParsingPlacemark) {
        readResultField(*_currentParsingPlacemark);
    }
}

void TRGooglePlaceXMLParser::readResultField(TRUserPlacemark& place) {
    // The paths exclude each other, so their order doesn't matter. The geometry reader takes what
    // is left, viewport included, and ignores elements it doesn't know.
    if (currentPathMatch("result>name"))
        place.setTitle(currentStringValue());
    else if (currentPathMatch("result>formatted_address"))
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRSystemPropertyIDAddress);
    else if (currentPathMatch("result>vicinity"))
        place.setSubtitle(currentStringValue());
    else if (currentPathMatch("result>type"))
        TRGoogleAddPlaceType(place, currentStringValue());
    else if (currentPathMatch("result>reference"))
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRSystemPropertyIDReference);
    else if (currentPathMatch("result>id"))
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRGooglePlacePropertyIDPlaceID);
    else
        TRGoogleReadPlaceGeometry(*this, _currentGeometry, &place, true);
}
