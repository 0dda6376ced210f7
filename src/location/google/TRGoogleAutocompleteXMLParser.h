#pragma once

#include <optional>
#include <string>

#include "location/google/TRGooglePlaceReading.h"
#include "location/google/TRGoogleXMLParser.h"

// Reads an autocompletion answer ("AutocompletionResponse"): one
// search-result placemark per "prediction", titled with its description.
class TRGoogleAutocompleteXMLParser : public TRGoogleXMLParser {
public:
    TRGoogleAutocompleteXMLParser();
    explicit TRGoogleAutocompleteXMLParser(std::shared_ptr<KSConnection> connection);

    // Nil until the first prediction has been read.
    std::optional<TRGooglePlacemarks> resultPlacemarks() const;

    // Releases the results read so far, then cancels.
    bool cancel() override;

protected:
    void didStartElementAttributes(const std::string& elementName,
                                   const KSXMLAttributesRef& attributes) override;
    void didEndElement(const std::string& elementName) override;

private:
    std::shared_ptr<TRUserPlacemark> _currentParsingPlacemark;
    std::optional<TRGooglePlacemarks> m_resultPlacemarks;
};
