#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The platform's activity types for location updates: how the location
// service tunes its fixes to the way the user moves.
inline constexpr int64_t TRActivityTypeOther = 1;
inline constexpr int64_t TRActivityTypeAutomotiveNavigation = 2;
inline constexpr int64_t TRActivityTypeFitness = 3;
inline constexpr int64_t TRActivityTypeOtherNavigation = 4;
inline constexpr int64_t TRActivityTypeAirborne = 5;

// One row of the choice offered for the GPS activity-type setting.
class TRGPSActivityType {
public:
    TRGPSActivityType(int64_t type, std::string title, std::optional<std::string> subtitle);
    static std::shared_ptr<TRGPSActivityType>
    typeWithTypeTitleSubtitle(int64_t type, std::string title, std::optional<std::string> subtitle);

    int64_t type() const { return type_; }
    void setType(int64_t type) { type_ = type; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::optional<std::string>& subtitle() const { return subtitle_; }
    void setSubtitle(std::optional<std::string> subtitle) { subtitle_ = std::move(subtitle); }

    // The five rows the settings offer, in their order: default,
    // pedestrian, automotive, airborne, other; localised titles, no
    // subtitles.
    static std::vector<std::shared_ptr<TRGPSActivityType>> settingChoices();

private:
    int64_t type_;
    std::string title_;
    std::optional<std::string> subtitle_;
};
