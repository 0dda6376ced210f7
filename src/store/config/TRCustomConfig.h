#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/xml/KSXMLElementData.h"
#include "platform/KSError.h"
#include "platform/Value.h"
#include "platform/graphics/GraphicsTypes.h"

class TRAlertPresenter;

inline constexpr const char* TRCustomConfigErrorDomain = "CustomConfigErrors";

// A loaded custom configuration ("settings.xml").
class TRCustomConfig {
public:
    // Called for each rule: the section's name (none for rules outside a
    // section), the rule's text and its number within its section (from 1).
    // Answer false with an error to report it and go on, false without one
    // to end the enumeration; a set stop flag ends the current section.
    using RuleBlock =
        std::function<bool(const std::optional<std::string>& sectionName, const std::string& rule,
                           int64_t number, bool* stop, KSError* error)>;

    static std::string appNameInXML();
    static std::optional<std::string> requiredVersion();

    bool isVersionExpired() const;
    // Nothing of a configuration is applied in this system: accepted as is.
    bool addCommonSettingWithFunctionData(const KSXMLElementData& data, KSError* error);
    bool addSettingWithFunctionData(const KSXMLElementData& data, KSError* error);
    static bool enumerateRulesFromFunctionDataUsingBlock(const KSXMLElementData& data,
                                                         const RuleBlock& block, KSError* error);

    const std::optional<std::string>& version() const { return version_; }
    void setVersion(std::optional<std::string> version) { version_ = std::move(version); }
    double time() const { return time_; }
    void setTime(double time) { time_ = time; }
    bool isDefaultSetting() const { return isDefaultSetting_; }
    void setIsDefaultSetting(bool value) { isDefaultSetting_ = value; }

private:
    bool isDefaultSetting_ = false;
    std::optional<std::string> version_;
    double time_ = 0;
};

// Loads the current custom configuration and imports new ones. Its parser
// accepts no file, so no configuration ever becomes current.
class TRCustomConfigManager {
public:
    using CompletionBlock = std::function<void(bool succeeded)>;

    static TRCustomConfigManager& defaultManager();
    static std::string bundlePathOfConfig();
    static std::string pathForSavingCurrentConfig();

    // Loads the saved configuration, or the program's own when none is
    // saved or the saved one fails.
    TRCustomConfigManager();

    std::shared_ptr<TRCustomConfig>
    parseConfigFromXMLData(const std::optional<platform::Bytes>& data, KSError* error);
    // The screen (may be null) shows the outcome; the completion (may be
    // empty) runs before the call returns.
    void importConfigFromXMLURLInViewControllerCompletionBlock(
        const std::string& path, const std::shared_ptr<TRAlertPresenter>& screen,
        const CompletionBlock& completion);
    void importConfigFromXMLDataInViewControllerCompletionBlock(
        const std::optional<platform::Bytes>& data, const std::shared_ptr<TRAlertPresenter>& screen,
        const CompletionBlock& completion);
    bool currentConfigRequiresUpdate() const;

    const std::shared_ptr<TRCustomConfig>& currentConfig() const { return currentConfig_; }
    void setCurrentConfig(std::shared_ptr<TRCustomConfig> config) {
        currentConfig_ = std::move(config);
    }
    bool isUsingBundleConfig() const { return isUsingBundleConfig_; }

private:
    bool isUsingBundleConfig_ = false;
    std::shared_ptr<TRCustomConfig> currentConfig_;
};

// A titled list of calibration point pairs, kept beside the configuration.
struct TRCalibrationPointsData {
    std::optional<std::string> title;
    std::vector<std::pair<platform::Point, platform::Point>> pointPairs;
};
