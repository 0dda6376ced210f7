#pragma once

#include <optional>
#include <string>

#include "location/google/TRGooglePlaceReading.h"
#include "location/google/TRGoogleXMLParser.h"

// Reads a nearby or text search answer ("PlaceSearchResponse"): one
// search-result placemark per "result" with name, vicinity, types and the
// service's references. The status stays as the answer's status element set
// it.
class TRGooglePlaceXMLParser : public TRGoogleXMLParser {
public:
    TRGooglePlaceXMLParser();
    explicit TRGooglePlaceXMLParser(std::shared_ptr<KSConnection> connection);

    // Nil until the first result has been read.
    std::optional<TRGooglePlacemarks> resultPlacemarks() const;
    // The answer's "html_attributions" text.
    std::optional<std::string> attributions() const;
    void setAttributions(std::optional<std::string> attributions);

    // Releases the results read so far, then cancels.
    bool cancel() override;

protected:
    void didStartElementAttributes(const std::string& elementName,
                                   const KSXMLAttributesRef& attributes) override;
    void didEndElement(const std::string& elementName) override;

private:
    void readResultField(TRUserPlacemark& place);

    std::shared_ptr<TRUserPlacemark> _currentParsingPlacemark;
    TRGooglePlaceGeometry _currentGeometry;
    std::optional<std::string> _attributions;
    std::optional<TRGooglePlacemarks> m_resultPlacemarks;
};
