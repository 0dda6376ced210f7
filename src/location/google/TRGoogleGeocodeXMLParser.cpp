/*
 * Turns the element events of a streamed geocoding answer into placemarks. The start of a result
 * makes a fresh placemark and geometry record, the ends of its inner elements fill them, and the
 * end of the result gives the placemark a title and appends it to the list. The names of an
 * address component are held back until its type elements end, because the type decides which
 * place detail they fill. The half-read placemark is worked on without a lock; the finished list
 * is read, grown and released under m_resultsMutex.
 */
#include "location/google/TRGoogleGeocodeXMLParser.h"

#include <strings.h>

#include "model/item/TRUserPlacemark.h"

namespace {

constexpr std::string_view kUnnamedRoad = "Unnamed Road";
constexpr std::string_view kFullWidthComma = "\xEF\xBC\x8C"; // U+FF0C

// The place-detail id an address component of the type fills with its long
// name; 0 for types that fill none.
TRSystemPropertyID propertyOfComponentType(const std::string& type) {
    if (type == "locality")
        return TRSystemPropertyIDCity;
    if (type == "sublocality_level_1")
        return TRSystemPropertyIDSubLocality;
    if (type == "administrative_area_level_1")
        return TRSystemPropertyIDState;
    if (type == "country")
        return TRSystemPropertyIDCountry;
    if (type == "postal_code")
        return TRSystemPropertyIDZipCode;
    if (type == "street_address")
        return TRSystemPropertyIDStreet;
    if (type == "street_number")
        return TRSystemPropertyIDStreetNumber;
    if (type == "route")
        return TRSystemPropertyIDRoute;
    // These four types compete for one detail, so readAddressComponentType lets the first one that
    // arrives keep it.
    if (type == "bus_station" || type == "transit_station" || type == "establishment" ||
        type == "point_of_interest")
        return TRSystemPropertyIDPlaceName;
    return 0;
}

} // namespace

TRGoogleGeocodeXMLParser::TRGoogleGeocodeXMLParser() {
    setExpectedRootElement("GeocodeResponse");
}

TRGoogleGeocodeXMLParser::TRGoogleGeocodeXMLParser(std::shared_ptr<KSConnection> connection)
    : TRGoogleXMLParser(std::move(connection)) {
    setExpectedRootElement("GeocodeResponse");
}

std::optional<TRGooglePlacemarks> TRGoogleGeocodeXMLParser::resultPlacemarks() const {
    std::lock_guard lock(m_resultsMutex);
    return m_resultPlacemarks;
}

std::optional<std::string> TRGoogleGeocodeXMLParser::stringByRemovingUnknownRoadAtTheBeginingOf(
    const std::optional<std::string>& text) {
    // A missing text comes back missing, while a text that is only the prefix comes back as an
    // empty string. "unnamed road, Springfield" loses 12 characters, then the comma, then the
    // blank, and leaves "Springfield".
    if (!text || text->size() < kUnnamedRoad.size() ||
        strncasecmp(text->data(), kUnnamedRoad.data(), kUnnamedRoad.size()) != 0)
        return text;
    std::string_view rest = std::string_view(*text).substr(kUnnamedRoad.size());
    // At most one separator goes. The full-width comma is three bytes in UTF-8 and must be removed
    // whole, or the rest would start inside a character.
    if (rest.starts_with(","))
        rest.remove_prefix(1);
    else if (rest.starts_with(kFullWidthComma))
        rest.remove_prefix(kFullWidthComma.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    return std::string(rest);
}

bool TRGoogleGeocodeXMLParser::cancel() {
    {
        // The inner block frees the lock before the base class cancels, so nothing the base does
        // runs under it.
        std::lock_guard lock(m_resultsMutex);
        m_resultPlacemarks.reset();
    }
    return TRGoogleXMLParser::cancel();
}

void TRGoogleGeocodeXMLParser::didStartElementAttributes(const std::string& elementName,
                                                         const KSXMLAttributesRef&) {
    if (elementName == "result" && currentPathMatch("result")) {
        // Both are made anew so that no detail or coordinate of the previous result reaches this
        // one.
        m_currentParsingPlacemark = TRGoogleNewResultPlacemark();
        m_currentGeometry = TRGooglePlaceGeometry();
    } else if (elementName == "address_component" && currentPathMatch("result>address_component")) {
        // A component without a name of its own must not take the last one's.
        m_currentAddressComponentLongName.clear();
        m_currentAddressComponentShortName.clear();
    }
}

void TRGoogleGeocodeXMLParser::didEndElement(const std::string& elementName) {
    if (currentPathMatch("status")) {
        readStatusOfCurrentElement();
        return;
    }
    TRUserPlacemark* place = m_currentParsingPlacemark.get();
    if (currentPathMatch("result>formatted_address")) {
        if (!place)
            return;
        // The argument holds a string here, so the answer holds one too and can be dereferenced
        // below. An empty address still becomes the subtitle, but the address detail skips it.
        auto address = stringByRemovingUnknownRoadAtTheBeginingOf(currentStringValue());
        place->setSubtitle(address);
        TRGoogleSetPlaceProperty(*place, *address, TRSystemPropertyIDAddress);
    } else if (currentPathMatch("result>address_component>long_name")) {
        // Only stored for now. A type element that ends before the names finds them empty and
        // fills nothing.
        m_currentAddressComponentLongName = currentStringValue();
    } else if (currentPathMatch("result>address_component>short_name")) {
        m_currentAddressComponentShortName = currentStringValue();
    } else if (currentPathMatch("result>address_component>type")) {
        readAddressComponentType(currentStringValue());
    } else if (TRGoogleReadPlaceGeometry(*this, m_currentGeometry, place, true)) {
    } else if (elementName == "result" && currentPathMatch("result")) {
        finishResult();
    }
}

void TRGoogleGeocodeXMLParser::readAddressComponentType(const std::string& type) {
    TRUserPlacemark* place = m_currentParsingPlacemark.get();
    if (!place)
        return;
    // A name is used up by the first type that takes it. With the types "political" and
    // "locality", the first maps to 0 and leaves the name, the second stores it as the city and
    // clears it.
    if (!m_currentAddressComponentLongName.empty()) {
        TRSystemPropertyID property = propertyOfComponentType(type);
        if (property == TRSystemPropertyIDRoute &&
            m_currentAddressComponentLongName == kUnnamedRoad) {
            // The placeholder is dropped instead of stored, so a later type of the same component
            // can't take it either.
            m_currentAddressComponentLongName.clear();
        } else if (property == TRSystemPropertyIDPlaceName) {
            // A place name already set wins. The long name is then not cleared and stays open to
            // the component's next type.
            auto name = place->stringPropertyValueOfID(property);
            if (!name || name->empty()) {
                place->setStringPropertyValueForID(m_currentAddressComponentLongName, property);
                m_currentAddressComponentLongName.clear();
            }
        } else if (property != 0) {
            place->setStringPropertyValueForID(m_currentAddressComponentLongName, property);
            m_currentAddressComponentLongName.clear();
        }
    }
    if (!m_currentAddressComponentShortName.empty()) {
        // The short name is used up apart from the long one, so one type can fill two details:
        // "California" and "CA" under administrative_area_level_1 give the state and the area.
        TRSystemPropertyID property = type == "administrative_area_level_1" ? TRSystemPropertyIDArea
                                      : type == "country" ? TRSystemPropertyIDISOCountryCode
                                                          : 0;
        if (property != 0) {
            place->setStringPropertyValueForID(m_currentAddressComponentShortName, property);
            m_currentAddressComponentShortName.clear();
        }
    }
}

void TRGoogleGeocodeXMLParser::finishResult() {
    auto place = std::move(m_currentParsingPlacemark);
    m_currentParsingPlacemark = nullptr;
    if (!place)
        return;
    // The fallback title is made from the place details, so it has to wait until the result's
    // components have been read.
    auto title = place->title();
    if (!title || title->empty())
        place->setTitle(place->formattedTitleFromPlaceDetail());
    {
        std::lock_guard lock(m_resultsMutex);
        // The list comes into being with the first result, which keeps "none read" apart from an
        // empty list. The reserve of 10 only saves regrowth and is no limit.
        if (!m_resultPlacemarks) {
            m_resultPlacemarks.emplace();
            m_resultPlacemarks->reserve(10);
        }
        m_resultPlacemarks->push_back(std::move(place));
    }
    // Each stored result sets the status to OK, whether or not a status element has been read.
    setParseResultStatus(TRGoogleXMLParseResultStatusOK);
}
