/*
 * Loads the custom configuration when the manager is made, imports new ones on request, and walks
 * the rules of a parsed XML element for a caller's block. The saved file is tried before the one
 * in the bundle, and both go through the same parser as an import. That parser refuses whatever it
 * is given, so loading leaves no current configuration and an import ends in its failure branch,
 * with an alert if there is a screen and a false completion. The saving steps run only for a
 * configuration the parser returns.
 */
#include "store/config/TRCustomConfig.h"

#include <filesystem>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Bundle.h"
#include "platform/FileHandle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "uikit/host/TRAlertPresenter.h"

namespace {

constexpr const char* kConfigFileName = "settings.xml";

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Without a message the error carries no user information.
KSError configError(std::optional<std::string> message) {
    return KSError::errorWithDomainCodeSimpleMessage(TRCustomConfigErrorDomain, 0,
                                                     std::move(message));
}

// A file that cannot be opened gives no value, which differs from empty data: the parser picks its
// error message by that difference.
std::optional<platform::Bytes> contentsOfFile(const std::string& path) {
    auto handle = KSFileHandleForReadingAtPath(path, nullptr);
    if (!handle)
        return std::nullopt;
    return handle->readDataToEndOfFile();
}

// Looks at direct children only and keeps their order. The pointers are borrowed from the element,
// so they hold only while `data` lives and keeps its children.
std::vector<const KSXMLElementData*> childrenNamed(const KSXMLElementData& data,
                                                   const std::string& name) {
    std::vector<const KSXMLElementData*> children;
    if (data.subElements())
        for (const auto& child : *data.subElements())
            if (child && child->name() == name)
                children.push_back(child.get());
    return children;
}

enum class RuleAnswer { Next, EndSection, EndAll };

// Turns the block's result, error and stop flag into one answer. False without an error ends
// everything, even with the stop flag set; false with an error is reported and then treated like
// success, so the stop flag still counts.
RuleAnswer callRule(const TRCustomConfig::RuleBlock& block,
                    const std::optional<std::string>& sectionName, const KSXMLElementData& rule,
                    int64_t number, KSError* error) {
    bool stop = false;
    KSError ruleError;
    // A rule without text reaches the block as "", and still uses up a number.
    if (!block(sectionName, rule.content().value_or(""), number, &stop, &ruleError)) {
        if (!ruleError)
            return RuleAnswer::EndAll;
        KSSetError(error, ruleError);
    }
    return stop ? RuleAnswer::EndSection : RuleAnswer::Next;
}

} // namespace

// ---- TRCustomConfig ----

std::string TRCustomConfig::appNameInXML() {
    return "common";
}

std::optional<std::string> TRCustomConfig::requiredVersion() {
    return std::nullopt;
}

bool TRCustomConfig::isVersionExpired() const {
    std::optional<std::string> required = requiredVersion();
    // Versions are compared for equality, so a newer one counts as expired as well. As
    // `requiredVersion` names none, the answer is true for every configuration.
    return !version_ || !required || *version_ != *required;
}

bool TRCustomConfig::addCommonSettingWithFunctionData(const KSXMLElementData&, KSError*) {
    return true;
}

bool TRCustomConfig::addSettingWithFunctionData(const KSXMLElementData&, KSError*) {
    return true;
}

// Goes through the sections first and the rules outside them last, whatever their order in the
// document. Two sections of two and three rules plus one loose rule are numbered 1, 2, then 1, 2,
// 3, then 1. True means the walk was not ended early by the block; `error` may still hold what a
// rule reported.
bool TRCustomConfig::enumerateRulesFromFunctionDataUsingBlock(const KSXMLElementData& data,
                                                              const RuleBlock& block,
                                                              KSError* error) {
    if (!block)
        return false;
    for (const KSXMLElementData* section : childrenNamed(data, "section")) {
        std::optional<std::string> name = section->attributeNamed("name");
        int64_t number = 0;
        for (const KSXMLElementData* rule : childrenNamed(*section, "rule")) {
            RuleAnswer answer = callRule(block, name, *rule, ++number, error);
            if (answer == RuleAnswer::EndAll)
                return false;
            if (answer == RuleAnswer::EndSection)
                break;
        }
    }
    int64_t number = 0;
    // Only `EndAll` matters here: a stop flag ends a section, and these rules have none, so the
    // loop goes on.
    for (const KSXMLElementData* rule : childrenNamed(data, "rule"))
        if (callRule(block, std::nullopt, *rule, ++number, error) == RuleAnswer::EndAll)
            return false;
    return true;
}

// ---- TRCustomConfigManager ----

TRCustomConfigManager& TRCustomConfigManager::defaultManager() {
    static auto* manager = new TRCustomConfigManager;
    return *manager;
}

std::string TRCustomConfigManager::bundlePathOfConfig() {
    return platform::paths::join(platform::Bundle::main()->bundlePath(), kConfigFileName);
}

std::string TRCustomConfigManager::pathForSavingCurrentConfig() {
    return platform::paths::join(
        platform::paths::join(platform::paths::library(), "com.kesora.tervio.customize"),
        kConfigFileName);
}

TRCustomConfigManager::TRCustomConfigManager() {
    std::string path = pathForSavingCurrentConfig();
    bool usingSaved = KSFileExistAtPath(path);
    if (!usingSaved) {
        path = bundlePathOfConfig();
        // Set before the bundle's file is known to exist or parse, so the flag can be true while
        // there is no current configuration.
        isUsingBundleConfig_ = true;
    }
    if (!KSFileExistAtPath(path))
        return;
    KSError error;
    if (auto config = parseConfigFromXMLData(contentsOfFile(path), &error)) {
        currentConfig_ = config;
        return;
    }
    // The file that failed was already the bundle's, so there is nothing left to fall back to.
    if (!usingSaved)
        return;
    KSLog("Load settings.xml with error: %@. try to use bundle config instead.",
          error.description());
    KSError bundleError;
    auto config = parseConfigFromXMLData(contentsOfFile(bundlePathOfConfig()), &bundleError);
    if (!config) {
        KSLog("Load bundle settings.xml with error: %@", bundleError.description());
        return;
    }
    currentConfig_ = config;
    // Set only once the bundle's configuration is taken; if the saved file and the bundle's both
    // fail, the flag stays false.
    isUsingBundleConfig_ = true;
}

std::shared_ptr<TRCustomConfig>
TRCustomConfigManager::parseConfigFromXMLData(const std::optional<platform::Bytes>& data,
                                              KSError* error) {
    // The content is not examined: missing data gets the "Invalid" message, any data at all the
    // "Not_Support" one.
    KSSetError(error, configError(localized(data ? "CustomSetting_Import_Error_MSG_Not_Support"
                                                 : "CustomSetting_Import_Error_MSG_Invalid")));
    return nullptr;
}

void TRCustomConfigManager::importConfigFromXMLURLInViewControllerCompletionBlock(
    const std::string& path, const std::shared_ptr<TRAlertPresenter>& screen,
    const CompletionBlock& completion) {
    // An unreadable path is not handled here; it arrives as missing data and fails in the parser
    // like other bad input.
    importConfigFromXMLDataInViewControllerCompletionBlock(contentsOfFile(path), screen,
                                                           completion);
}

void TRCustomConfigManager::importConfigFromXMLDataInViewControllerCompletionBlock(
    const std::optional<platform::Bytes>& data, const std::shared_ptr<TRAlertPresenter>& screen,
    const CompletionBlock& completion) {
    // Captures by reference, so it must not be kept beyond this call. Each way out goes through it
    // once, after any alert has been requested.
    auto finish = [&](bool succeeded) {
        if (completion)
            completion(succeeded);
    };
    KSError error;
    std::shared_ptr<TRCustomConfig> config = parseConfigFromXMLData(data, &error);
    if (!config) {
        std::string message = localized("CustomSetting_Import_Error_MSG_Failed");
        // The parser's reason follows the general text in parentheses: "X" with reason "Y" shows
        // as "X (Y)".
        if (std::optional<std::string> reason = error.simpleMessage())
            message += KSFormat(" (%@)", *reason);
        KSLog("Failed Load Setting with error: %@", error.description());
        if (screen)
            screen->showAlertWithTitleMessage(localized("CustomSetting_Import_Error_TT_Failed"),
                                              message);
        return finish(false);
    }
    std::string savedPath = pathForSavingCurrentConfig();
    // The folder has to exist before the file can be written. Reading `*data` relies on the parser
    // returning no configuration for missing data.
    if (!KSFileCreateDirectoryAtPath(std::filesystem::path(savedPath).parent_path().string(),
                                     nullptr) ||
        !KSFileWriteContents(savedPath, *data)) {
        KSLog("Save settings.xml failed with error");
        if (screen)
            screen->showAlertWithTitleMessage(localized("CustomSetting_Import_Error_TT_Failed"),
                                              localized("CustomSetting_Import_Error_MSG_Failed"));
        return finish(false);
    }
    // Replaced only after the file is written, so a failed save leaves the previous configuration
    // current.
    currentConfig_ = config;
    // The tips panel of a screen shows the success; a presenter only has alerts.
    if (screen)
        screen->showAlertWithTitleMessage(localized("CustomSetting_Import_Succeed_Tip_TT"), "");
    finish(true);
}

bool TRCustomConfigManager::currentConfigRequiresUpdate() const {
    // Having no configuration counts as needing an update, and the check also keeps the null
    // pointer from being followed.
    return !currentConfig_ || currentConfig_->isVersionExpired();
}
