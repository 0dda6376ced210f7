// The placemark's texts of its place: the QR code form and the title and
// address made from the place details.

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Format.h"

namespace {

// Cuts spaces and tabs at both ends but line breaks only at the back. The result is a view into
// the caller's text, so it must not outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A whole text that is a finite decimal number.
std::optional<double> numberOf(std::string_view text) {
    // The whole trimmed text has to be used up: "12.5" gives 12.5, while "12.5N" stops at the N
    // and gives nothing.
    text = trimmed(text);
    // from_chars reads a minus sign but rejects a leading plus, so "+12.5" would fail without this
    // step.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also accepts words such as "inf" and "nan" without an error, which is why the
    // value is tested for being finite too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The leading integer of a text, 0 when there is none.
int64_t integerOf(std::string_view text) {
    text = trimmed(text);
    int64_t value = 0;
    // On failure from_chars leaves the value as it was, so no digits or an overflow both give 0.
    // Trailing text is ignored: "1abc" gives 1.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Keeps empty pieces, so "a;;b" gives three and an empty text gives one. Callers rely on this to
// read the first part without a size check. The pieces are views into the given text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

bool firstLanguageIsChinese() {
    std::vector<std::string> languages = platform::preferredLanguages();
    // The tag needs something after the language, as in "zh-Hans". An empty list counts as not
    // Chinese.
    return !languages.empty() && languages.front().starts_with("zh-");
}

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

bool contains(const std::optional<std::string>& text, const std::string& part) {
    // An empty part would be found at position 0 of every text, so it is ruled out before the
    // search.
    return text && !part.empty() && text->find(part) != std::string::npos;
}

// The street number as written: an integer through the format, any other
// text as it is.
std::string streetNumberText(const DTValue& value, const char* formatKey) {
    std::optional<std::string> text = value.formattedValue(); // an address for the person's eyes
    bool integer = false;
    int64_t number = 0;
    // The two comparisons depend on the integer raw types lying together in the enum, from Int8 to
    // UInt64.
    if (value.rawValueType() >= DTValueRawTypeInt8 &&
        value.rawValueType() <= DTValueRawTypeUInt64) {
        integer = true;
        number = value.int64ValueWithDefaultValue(0);
    } else if (text) {
        // Text that is wholly an integer is treated like a number: "12" goes through the localized
        // format, while "12B" stops at the B and is returned unchanged.
        std::string_view t = trimmed(*text);
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), number);
        integer = !t.empty() && ec == std::errc() && end == t.data() + t.size();
    }
    if (integer)
        return KSFormat(localized(formatKey), (long long)number);
    return text.value_or("");
}

} // namespace

std::shared_ptr<TRUserPlacemark> TRUserPlacemark::initWithQRCodeString(std::string_view text) {
    if (!text.starts_with("GEO:"))
        return nullptr;
    std::optional<double> latitude, longitude, altitude;
    std::string address, label;
    TRCoordinateType type = TRCoordinateTypeReal;
    for (std::string_view field : split(text, ';')) {
        // Only the first colon divides name from value, so an address may contain colons itself. A
        // piece without a colon is skipped.
        size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = field.substr(0, colon), value = field.substr(colon + 1);
        if (name == "GEO") {
            std::vector<std::string_view> parts = split(value, ',');
            std::optional<double> lat = numberOf(parts[0]);
            std::optional<double> lng = parts.size() >= 2 ? numberOf(parts[1]) : std::nullopt;
            if (!lat || !lng)
                break; // the rest of the code is not read
            latitude = lat, longitude = lng;
            // An altitude beyond what a float holds is no altitude at all.
            if (parts.size() >= 3)
                altitude = numberOf(parts[2]);
            if (altitude && std::fabs(*altitude) > std::numeric_limits<float>::max())
                altitude.reset();
        } else if (name == "ADR") {
            address = std::string(value);
        } else if (name == "LABEL") {
            label = std::string(value);
        } else if (name == "CTYPE") {
            // Only the datums a point can be recorded in (WGS-84 and the
            // China offset); anything else, 2 included, reads as WGS-84.
            int64_t code = integerOf(value);
            type = code == 1 ? TRCoordinateTypeGCJ02 : TRCoordinateTypeReal;
        }
    }
    if (!latitude || !longitude ||
        !TRLocationCoordinateIsValid(TRLocationCoordinateMake(*latitude, *longitude)))
        return nullptr;

    auto placemark = std::make_shared<TRUserPlacemark>();
    // The defaults go in before the values read from the code, so they cannot overwrite them.
    placemark->applyDefaults();
    // The coordinate is put together after the loop because CTYPE may come after GEO.
    TRCoordinate2D c = TRCoordinate2DMake(type, *latitude, *longitude);
    placemark->pureSetRecordCoordinateRecordType(c.latlng, c.type);
    if (!label.empty())
        placemark->setTitle(label);
    // The address becomes the subtitle only if there is a title already; otherwise it serves as
    // the title.
    if (!address.empty()) {
        if (placemark->title())
            placemark->setSubtitle(address);
        else
            placemark->setTitle(address);
    }
    // The range check in the loop keeps this cast defined: a double beyond the float range, such
    // as 1e39, has been dropped by now.
    if (altitude)
        placemark->setRecordAltitude(float(*altitude));
    return placemark;
}

// A place name is used alone. Without one, the parts are gathered from the narrowest to the widest
// and the first two are joined, so a street and a city hide the state and country.
std::optional<std::string> TRUserPlacemark::formattedTitleFromPlaceDetail() const {
    if (!properties())
        return std::nullopt;
    auto text = [&](uint64_t id) { return stringPropertyValueOfID(id).value_or(""); };
    std::string name = text(TRSystemPropertyIDPlaceName);
    if (!name.empty())
        return name;

    std::vector<std::string> parts;
    auto add = [&](const std::string& part) {
        // Only the part added just before is compared, which is enough for a city and state of the
        // same name to appear once. The result tells whether the part was taken.
        if (part.empty() || (!parts.empty() && parts.back() == part))
            return false;
        parts.push_back(part);
        return true;
    };
    bool numbered = false, streeted = false;
    if (std::optional<DTValue> number = propertyValueOfID(TRSystemPropertyIDStreetNumber))
        numbered = add(streetNumberText(*number, "Property_TT_StreetNumber_Fmt"));
    std::string street = text(TRSystemPropertyIDStreet);
    streeted = add(street.empty() ? text(TRSystemPropertyIDRoute) : street);
    add(text(TRSystemPropertyIDSubLocality));
    add(text(TRSystemPropertyIDCity));
    std::string area = text(TRSystemPropertyIDArea);
    add(area.empty() ? text(TRSystemPropertyIDState) : area);
    add(text(TRSystemPropertyIDCountry));

    if (parts.empty())
        return std::nullopt;
    if (parts.size() == 1)
        return parts[0];
    // Chinese puts the wider place first and uses no space, so the two parts are swapped.
    if (firstLanguageIsChinese())
        return KSFormat("%@%@", parts[1], parts[0]);
    // The number and street are added first, so with both flags set they are exactly parts 0 and
    // 1. Only that pair gets a comma.
    if (numbered && streeted)
        return KSFormat("%@, %@", parts[0], parts[1]);
    return KSFormat("%@ %@", parts[0], parts[1]);
}

// Builds the name, then the place parts, then the zip code, leaving out parts the name already
// contains. Returns nothing when no part is left.
std::optional<std::string>
TRUserPlacemark::formattedAddressFromPlaceDetailWithNameStateStreetZipCode(bool withName,
                                                                           bool withState,
                                                                           bool withStreet,
                                                                           bool withZip) const {
    if (!properties())
        return std::nullopt;
    auto text = [&](uint64_t id) { return stringPropertyValueOfID(id).value_or(""); };
    std::optional<std::string> name;
    // An unwanted name stays unset, so the checks against it below drop nothing.
    if (std::string n = text(TRSystemPropertyIDPlaceName); withName && !n.empty())
        name = n;
    std::string state = text(TRSystemPropertyIDArea);
    if (state.empty())
        state = text(TRSystemPropertyIDState);
    std::string city = text(TRSystemPropertyIDCity);
    // The state stands in for a missing city only when the state is wanted. Both branches below
    // then compare the two, so it is listed once.
    if (city.empty() && withState)
        city = state;
    std::string street = text(TRSystemPropertyIDStreet);
    if (street.empty())
        street = text(TRSystemPropertyIDRoute);
    std::string district = text(TRSystemPropertyIDSubLocality);
    std::optional<DTValue> numberValue = propertyValueOfID(TRSystemPropertyIDStreetNumber);
    std::string number =
        numberValue ? streetNumberText(*numberValue, "Street_Add_Number") : std::string();
    // The formatted number may carry extra words, so the plain one is used for the search: "12" is
    // found in "12 Main St" and not added again. An empty plain number is found in every street,
    // which leaves the number out.
    std::string rawNumber = // compared with the shown street, in the same region's form
        numberValue ? numberValue->formattedValue().value_or("") : std::string();
    auto inName = [&](const std::string& part) { return contains(name, part); };
    // The number is left out where the street already names it.
    bool numberUsable =
        !number.empty() && street.find(rawNumber) == std::string::npos && !inName(rawNumber);

    std::string list;
    // Chinese order runs from the state down to the street number, with no separators.
    if (firstLanguageIsChinese()) {
        if (withState && !state.empty() && !inName(state))
            list += state;
        if (!city.empty() && !(withState && city == state) && !inName(city))
            list += city;
        if (!district.empty() && district != city && !inName(district))
            list += district;
        if (withStreet && !street.empty() && !inName(street)) {
            // The number follows the street and appears only along with it.
            list += street;
            if (numberUsable)
                list += number;
        }
    } else {
        // Other languages run from narrow to wide: number 12, Main St, Springfield and Illinois
        // give "12 Main St, Springfield, Illinois" if the number format adds nothing. Equal
        // district, city and state names are listed once.
        std::vector<std::string> parts;
        if (withStreet && !street.empty() && !inName(street))
            parts.push_back(numberUsable ? number + " " + street : street);
        if (!district.empty() && !inName(district))
            parts.push_back(district);
        if (!city.empty() && city != district && !inName(city))
            parts.push_back(city);
        if (withState && !state.empty() && state != city && state != district && !inName(state))
            parts.push_back(state);
        for (const std::string& part : parts)
            list += (list.empty() ? "" : ", ") + part;
    }

    std::string result = name.value_or("");
    if (!list.empty())
        result += (result.empty() ? "" : ", ") + list;
    std::string zip = text(TRSystemPropertyIDZipCode);
    // The zip code is searched for in the whole text so far, so one already written in the name or
    // street is not repeated.
    if (withZip && !zip.empty() && result.find(zip) == std::string::npos)
        result += (result.empty() ? "" : ", ") + zip;
    if (result.empty())
        return std::nullopt;
    return result;
}
