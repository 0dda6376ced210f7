#pragma once

#include <optional>
#include <string>

#include "location/google/TRGooglePlaceReading.h"
#include "location/google/TRGoogleXMLParser.h"

// Reads a geocoding or reverse-geocoding answer ("GeocodeResponse"): one
// search-result placemark per "result", with its address as subtitle and
// the address components as place details.
class TRGoogleGeocodeXMLParser : public TRGoogleXMLParser {
public:
    TRGoogleGeocodeXMLParser();
    explicit TRGoogleGeocodeXMLParser(std::shared_ptr<KSConnection> connection);

    // Nil until the first result has been read.
    std::optional<TRGooglePlacemarks> resultPlacemarks() const;

    // A text beginning with "Unnamed Road" (any case) without that prefix,
    // one "," or "，" after it and the blanks after that; others unchanged.
    static std::optional<std::string>
    stringByRemovingUnknownRoadAtTheBeginingOf(const std::optional<std::string>& text);

    // Releases the results read so far, then cancels.
    bool cancel() override;

protected:
    void didStartElementAttributes(const std::string& elementName,
                                   const KSXMLAttributesRef& attributes) override;
    void didEndElement(const std::string& elementName) override;

private:
    void readAddressComponentType(const std::string& type);
    void finishResult();

    std::shared_ptr<TRUserPlacemark> m_currentParsingPlacemark;
    std::string m_currentAddressComponentLongName;
    std::string m_currentAddressComponentShortName;
    TRGooglePlaceGeometry m_currentGeometry;
    std::optional<TRGooglePlacemarks> m_resultPlacemarks;
};
