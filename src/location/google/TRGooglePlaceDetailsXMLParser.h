#pragma once

#include <memory>
#include <string>

#include "location/google/TRGooglePlaceReading.h"
#include "location/google/TRGoogleXMLParser.h"

// Reads the details of one place ("PlaceDetailsResponse"): the first result
// becomes the placemark, with phone numbers and web site among its details.
class TRGooglePlaceDetailsXMLParser : public TRGoogleXMLParser {
public:
    TRGooglePlaceDetailsXMLParser();
    explicit TRGooglePlaceDetailsXMLParser(std::shared_ptr<KSConnection> connection);

    // Nil until a result has been read.
    std::shared_ptr<TRUserPlacemark> resultPlacemark() const;

    // Releases the result, then cancels.
    bool cancel() override;

protected:
    void didStartElementAttributes(const std::string& elementName,
                                   const KSXMLAttributesRef& attributes) override;
    void didEndElement(const std::string& elementName) override;

private:
    void readResultField(TRUserPlacemark& place);

    std::shared_ptr<TRUserPlacemark> _currentParsingPlacemark;
    TRGooglePlaceGeometry _currentGeometry;
    std::shared_ptr<TRUserPlacemark> m_resultPlacemark;
};
