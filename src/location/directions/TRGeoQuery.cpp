/*
 * Builds the two kinds of directions condition and answers what a condition can be used for. Each
 * factory sets the type and just the value that belongs to it. The checks and the two condition
 * getters look at the type before the value, so a value left behind by a change of type is not
 * handed out by them.
 */
#include "location/directions/TRGeoQuery.h"

#include "foundation/text/KSStringBuilding.h"

std::shared_ptr<TRGeoQueryDirectionCondition>
TRGeoQueryDirectionCondition::conditionOfCoordinate(const TRCoordinate2D& coordinate) {
    auto condition = std::make_shared<TRGeoQueryDirectionCondition>();
    condition->_type = TRGeoQueryConditionTypeCoordinate;
    condition->_coordinate2D = coordinate;
    return condition;
}

std::shared_ptr<TRGeoQueryDirectionCondition>
TRGeoQueryDirectionCondition::conditionOfText(const std::optional<std::string>& text) {
    auto condition = std::make_shared<TRGeoQueryDirectionCondition>();
    condition->_type = TRGeoQueryConditionTypeText;
    // Text made of blanks is trimmed to an empty string, which hasTextCondition rejects just as it
    // rejects nil.
    if (text)
        condition->_text = KSString::stringByTrimmingWhitespace(*text);
    return condition;
}

bool TRGeoQueryDirectionCondition::hasCoordinateCondition() const {
    return _type == TRGeoQueryConditionTypeCoordinate &&
           _coordinate2D.type != TRCoordinateTypeInvalid &&
           TRLocationCoordinateIsValid(_coordinate2D.latlng);
}

bool TRGeoQueryDirectionCondition::hasTextCondition() const {
    return _type == TRGeoQueryConditionTypeText && _text && !_text->empty();
}

TRCoordinate2D TRGeoQueryDirectionCondition::coordinateCondition() const {
    return _type == TRGeoQueryConditionTypeCoordinate ? _coordinate2D : TRCoordinate2DInvalid;
}

std::optional<std::string> TRGeoQueryDirectionCondition::textCondition() const {
    return _type == TRGeoQueryConditionTypeText ? _text : std::nullopt;
}
