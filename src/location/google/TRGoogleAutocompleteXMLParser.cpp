/*
 * Turns the elements of an autocompletion answer into placemarks while the parse runs. The start
 * of a prediction creates a placemark, the ends of its child elements fill it, and the end of the
 * prediction moves it to the result list. That list is shared with resultPlacemarks and cancel, so
 * it is touched under m_resultsMutex; the placemark being filled is not locked.
 */
#include "location/google/TRGoogleAutocompleteXMLParser.h"

#include "model/item/TRUserPlacemark.h"

TRGoogleAutocompleteXMLParser::TRGoogleAutocompleteXMLParser() {
    setExpectedRootElement("AutocompletionResponse");
}

TRGoogleAutocompleteXMLParser::TRGoogleAutocompleteXMLParser(
    std::shared_ptr<KSConnection> connection)
    : TRGoogleXMLParser(std::move(connection)) {
    setExpectedRootElement("AutocompletionResponse");
}

std::optional<TRGooglePlacemarks> TRGoogleAutocompleteXMLParser::resultPlacemarks() const {
    std::lock_guard lock(m_resultsMutex);
    return m_resultPlacemarks;
}

bool TRGoogleAutocompleteXMLParser::cancel() {
    {
        // The lock ends with this block, so the base class does not cancel while the results mutex
        // is held.
        std::lock_guard lock(m_resultsMutex);
        m_resultPlacemarks.reset();
    }
    return TRGoogleXMLParser::cancel();
}

void TRGoogleAutocompleteXMLParser::didStartElementAttributes(const std::string& elementName,
                                                              const KSXMLAttributesRef&) {
    if (elementName == "prediction" && currentPathMatch("prediction"))
        _currentParsingPlacemark = TRGoogleNewResultPlacemark();
}

void TRGoogleAutocompleteXMLParser::didEndElement(const std::string& elementName) {
    // Handled before the placemark check, because the status stands outside the predictions, where
    // no placemark is open.
    if (currentPathMatch("status")) {
        readStatusOfCurrentElement();
        return;
    }
    if (!_currentParsingPlacemark)
        return;
    TRUserPlacemark& place = *_currentParsingPlacemark;
    if (currentPathMatch("prediction>description")) {
        place.setTitle(currentStringValue());
    } else if (currentPathMatch("prediction>type")) {
        TRGoogleAddPlaceType(place, currentStringValue());
    } else if (currentPathMatch("prediction>reference")) {
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRSystemPropertyIDReference);
    } else if (currentPathMatch("prediction>id")) {
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRGooglePlacePropertyIDPlaceID);
    } else if (elementName == "prediction" && currentPathMatch("prediction")) {
        auto finished = std::move(_currentParsingPlacemark);
        _currentParsingPlacemark = nullptr;
        {
            std::lock_guard lock(m_resultsMutex);
            if (!m_resultPlacemarks) {
                // Made with the first prediction, so an answer without predictions leaves the list
                // nil rather than empty.
                m_resultPlacemarks.emplace();
                m_resultPlacemarks->reserve(10);
            }
            m_resultPlacemarks->push_back(std::move(finished));
        }
        setParseResultStatus(TRGoogleXMLParseResultStatusOK);
    }
}
