/*
 * Turns the result code that the service puts in its answers, a text such as "10003", into an
 * error with a localized reason and suggestion. The text is first parsed strictly as an integer,
 * then looked up in a switch that yields a pair of string keys, and those keys are localized while
 * the error is built. A missing or unreadable code and the success code 10000 give an empty error,
 * which callers test to tell whether there is anything to report.
 */
#include <cstdint>
#include <optional>
#include <string>

#include "location/query/TRAutoNavGeoQuery.h"
#include "location/query/TRAutoNavJSONReading.h"

namespace {

// Both members point at string literals, so a row can be returned by value and copied without
// owning anything. They are keys for the localized texts, not texts to show.
struct AutoNavErrorRow {
    const char* message;
    const char* suggestion;
};

constexpr const char* kAutoNavContactUs = "Geocode_Error_Suggestion_ContactUs";
constexpr const char* kAutoNavTryLater = "Geocode_Error_Suggestion_TryLater";
constexpr const char* kAutoNavContactUsOrTryLater = "Geocode_Error_Suggestion_ContactUsOrTryLater";
constexpr const char* kAutoNavCondition = "Geocode_Error_Suggestion_Condition";

// Gives a row for every code: single codes and groups through the switch, the range 30000 to 39999
// after it, and the unknown-error row for the rest, negative numbers included.
AutoNavErrorRow autoNavErrorRowOfCode(int64_t code) {
    switch (code) {
    case 10001:
        return {"Geocode_API_AutoNav_Err_INVALID_USER_KEY", kAutoNavContactUs};
    case 10002:
        return {"Geocode_API_AutoNav_Err_SERVICE_NOT_AVAILABLE", kAutoNavContactUs};
    case 10003:
        return {"Geocode_API_AutoNav_Err_DAILY_QUERY_OVER_LIMIT", kAutoNavTryLater};
    case 10004:
        return {"Geocode_API_AutoNav_Err_ACCESS_TOO_FREQUENT", kAutoNavTryLater};
    case 10005:
        return {"Geocode_API_AutoNav_Err_INVALID_USER_IP", kAutoNavContactUs};
    case 10006:
        return {"Geocode_API_AutoNav_Err_INVALID_USER_DOMAIN", kAutoNavContactUs};
    case 10007:
        return {"Geocode_API_AutoNav_Err_INVALID_USER_SIGNATURE", kAutoNavContactUs};
    case 10008:
        return {"Geocode_API_AutoNav_Err_INVALID_USER_SCODE", kAutoNavContactUs};
    case 10009:
        return {"Geocode_API_AutoNav_Err_USERKEY_PLAT_NOMATCH", kAutoNavContactUs};
    case 10010:
        return {"Geocode_API_AutoNav_Err_IP_QUERY_OVER_LIMIT", kAutoNavTryLater};
    case 10011:
        return {"Geocode_API_AutoNav_Err_NOT_SUPPORT_HTTPS", kAutoNavContactUs};
    case 10012:
        return {"Geocode_API_AutoNav_Err_INSUFFICIENT_PRIVILEGES", kAutoNavContactUs};
    case 10013:
        return {"Geocode_API_AutoNav_Err_USER_KEY_RECYCLED", kAutoNavContactUs};
    // Seven codes share this row; 10016 and 10017 lie between them but have rows of their own.
    case 10014:
    case 10015:
    case 10019:
    case 10020:
    case 10021:
    case 10022:
    case 10023:
        return {"Geocode_API_AutoNav_Err_QPS_Related", kAutoNavContactUsOrTryLater};
    case 10016:
        return {"Geocode_API_AutoNav_Err_SERVER_IS_BUSY", kAutoNavTryLater};
    case 10017:
        return {"Geocode_API_AutoNav_Err_RESOURCE_UNAVAILABLE", kAutoNavContactUs};
    case 20000:
        return {"Geocode_API_AutoNav_Err_INVALID_PARAMS", kAutoNavCondition};
    case 20001:
        return {"Geocode_API_AutoNav_Err_MISSING_REQUIRED_PARAMS", kAutoNavContactUs};
    case 20002:
        return {"Geocode_API_AutoNav_Err_ILLEGAL_REQUEST", kAutoNavContactUs};
    case 20003:
        return {"Geocode_API_AutoNav_Err_UNKNOWN_ERROR", kAutoNavContactUsOrTryLater};
    case 20800:
        return {"Geocode_API_AutoNav_Err_OUT_OF_SERVICE", kAutoNavCondition};
    case 20801:
        return {"Geocode_API_AutoNav_Err_NO_ROADS_NEARBY", kAutoNavCondition};
    case 20802:
        return {"Geocode_API_AutoNav_Err_ROUTE_FAIL", kAutoNavCondition};
    case 20803:
        return {"Geocode_API_AutoNav_Err_OVER_DIRECTION_RANGE", kAutoNavCondition};
    default:
        break;
    }
    if (code >= 30000 && code <= 39999)
        return {"Geocode_API_AutoNav_Err_ENGINE_RESPONSE_DATA_ERROR", kAutoNavContactUs};
    return {"Geocode_API_AutoNav_Err_UNKNOWN_ERROR", kAutoNavContactUsOrTryLater};
}

// An integer text: an optional sign and decimal digits only, within 64 bits.
std::optional<int64_t> autoNavInfoCodeValue(const std::string& text) {
    // Index of the first digit: 1 after a sign, else 0. The empty test comes first, so text[0] is
    // not read from an empty text.
    size_t at = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    // Refuses an empty text, a lone sign and more than 18 digits. Eighteen nines stay below the
    // 64-bit limit of about 9.22e18, so the sum below cannot overflow.
    if (at == text.size() || text.size() - at > 18)
        return std::nullopt;
    int64_t value = 0;
    for (size_t i = at; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

} // namespace

// The numeric code is kept as the error's code, so "20801" gives code 20801 in the query error
// domain with the reason for no roads nearby.
KSError TRAutoNavErrorForInfoCode(const std::optional<std::string>& infoCode) {
    if (!infoCode)
        return KSError();
    auto code = autoNavInfoCodeValue(*infoCode);
    // 10000 has to be caught before the lookup, because the switch has no case for it and would
    // report success as an unknown error.
    if (!code || *code == 10000)
        return KSError();
    AutoNavErrorRow row = autoNavErrorRowOfCode(*code);
    return KSError::errorWithDomainCodeLocalizedFailureReasonLocalizedRecoverySuggestion(
        TRAutoNavQueryAPIErrorDomain, *code, TRAutoNavJSON::localized(row.message),
        TRAutoNavJSON::localized(row.suggestion));
}
