/*
 * Builds a single placemark from the element events of a place-details answer. The start of a
 * result makes a working placemark, readResultField fills it as inner elements end, and the end of
 * the result moves it under m_resultsMutex to where resultPlacemark can see it. Until that move
 * the working copy is used without the lock.
 */
#include "location/google/TRGooglePlaceDetailsXMLParser.h"

#include "model/item/TRUserPlacemark.h"

TRGooglePlaceDetailsXMLParser::TRGooglePlaceDetailsXMLParser() {
    setExpectedRootElement("PlaceDetailsResponse");
}

TRGooglePlaceDetailsXMLParser::TRGooglePlaceDetailsXMLParser(
    std::shared_ptr<KSConnection> connection)
    : TRGoogleXMLParser(std::move(connection)) {
    setExpectedRootElement("PlaceDetailsResponse");
}

std::shared_ptr<TRUserPlacemark> TRGooglePlaceDetailsXMLParser::resultPlacemark() const {
    std::lock_guard lock(m_resultsMutex);
    return m_resultPlacemark;
}

bool TRGooglePlaceDetailsXMLParser::cancel() {
    {
        std::lock_guard lock(m_resultsMutex);
        m_resultPlacemark = nullptr;
    }
    return TRGoogleXMLParser::cancel();
}

void TRGooglePlaceDetailsXMLParser::didStartElementAttributes(const std::string& elementName,
                                                              const KSXMLAttributesRef&) {
    if (elementName == "result" && currentPathMatch("result")) {
        _currentParsingPlacemark = TRGoogleNewResultPlacemark();
        // The corners and the current pair go back to invalid, so a result without a position
        // can't inherit one.
        _currentGeometry = TRGooglePlaceGeometry();
    }
}

void TRGooglePlaceDetailsXMLParser::didEndElement(const std::string& elementName) {
    if (currentPathMatch("status")) {
        readStatusOfCurrentElement();
    } else if (elementName == "result" && currentPathMatch("result")) {
        // Taken out of the member first, so end events between two results find no placemark to
        // write to.
        auto place = std::move(_currentParsingPlacemark);
        _currentParsingPlacemark = nullptr;
        if (!place)
            return;
        {
            std::lock_guard lock(m_resultsMutex);
            // The first result keeps the slot. A further one is read in full and then let go, and
            // the status is set to OK in both cases.
            if (!m_resultPlacemark)
                m_resultPlacemark = std::move(place);
        }
        setParseResultStatus(TRGoogleXMLParseResultStatusOK);
    } else if (_currentParsingPlacemark) {
        readResultField(*_currentParsingPlacemark);
    }
}

void TRGooglePlaceDetailsXMLParser::readResultField(TRUserPlacemark& place) {
    // Title and subtitle take the text even when it is empty, while the details set through the
    // helpers ignore empty texts. The geometry reader comes last and its answer isn't needed;
    // false leaves the viewport unread.
    if (currentPathMatch("result>name"))
        place.setTitle(currentStringValue());
    else if (currentPathMatch("result>vicinity"))
        place.setSubtitle(currentStringValue());
    else if (currentPathMatch("result>type"))
        TRGoogleAddPlaceType(place, currentStringValue());
    else if (currentPathMatch("result>formatted_address"))
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRSystemPropertyIDAddress);
    else if (currentPathMatch("result>formatted_phone_number"))
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRSystemPropertyIDPhone);
    else if (currentPathMatch("result>international_phone_number"))
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRSystemPropertyIDInternationalPhone);
    else if (currentPathMatch("result>reference"))
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRSystemPropertyIDReference);
    else if (currentPathMatch("result>website"))
        TRGoogleSetPlaceProperty(place, currentStringValue(), TRSystemPropertyIDWebUrl);
    else
        TRGoogleReadPlaceGeometry(*this, _currentGeometry, &place, false);
}
