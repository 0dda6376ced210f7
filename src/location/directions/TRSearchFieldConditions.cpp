/*
 * Hands the search text field three functions that make and check directions conditions, so that
 * it needs no direct call into the directions code. The lambdas capture nothing and so stay usable
 * after this function returns.
 */
#include "location/directions/TRSearchFieldConditions.h"

#include "browser/search/TRSearchTextField.h"
#include "location/directions/TRGeoQuery.h"

void TRGeoQueryBindSearchTextFieldConditions() {
    TRSearchTextFieldConditionMakers makers;
    makers.conditionOfCoordinate = [](const TRCoordinate2D& coordinate) {
        return TRGeoQueryDirectionCondition::conditionOfCoordinate(coordinate);
    };
    makers.conditionOfText = [](const std::optional<std::string>& text) {
        return TRGeoQueryDirectionCondition::conditionOfText(text);
    };
    makers.isValidForSearch = [](const TRGeoQueryDirectionCondition& condition) {
        return condition.isValidForSearch();
    };
    TRSearchTextFieldBindConditionMakers(std::move(makers));
}
