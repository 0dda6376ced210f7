/*
 * Checks that settings files are refused on every route by which they can arrive: as data, from a
 * path, or from the saved location when a manager is created. An import ends in a completion with
 * false and, when there is a presenter, one alert whose message includes the reason. The remaining
 * tests feed a parsed XML element to the rule enumeration, which calls a block for each rule and
 * reacts to its answer, its stop flag and its error.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/xml/KSXMLParser.h"
#include "store/config/TRCustomConfig.h"
#include "support/TestHome.h"
#include "uikit/host/TRHeadlessAlertPresenter.h"

namespace {

using tervio::test::readFile;
using tervio::test::testHome;

constexpr const char* kFailedTitle = "Import Failed";
// The text in brackets is the reason that parsing reports, which the parse test below checks by
// itself. A change in wording has to be made in both places.
constexpr const char* kNotSupported =
    "The settings file could not be imported. (This kind of settings file is not supported)";
constexpr const char* kInvalid =
    "The settings file could not be imported. (The settings file is empty or could not be read)";

// Proper XML with a plausible layout, so its refusal cannot be put down to a syntax error.
constexpr const char* kWellFormedSettings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<settings version=\"1\"><common><section name=\"map\"><rule>zoom=3</rule></section>"
    "</common></settings>\n";

platform::Bytes bytesOf(const std::string& text) {
    return platform::Bytes(text.begin(), text.end());
}

// The completion is optional so that a block that was never called differs from one called with
// false.
struct ImportOutcome {
    std::optional<bool> completion;
    std::vector<TRHeadlessAlertPresenter::Alert> alerts;
};

ImportOutcome importData(TRCustomConfigManager& manager,
                         const std::optional<platform::Bytes>& data) {
    ImportOutcome outcome;
    auto presenter = std::make_shared<TRHeadlessAlertPresenter>();
    // The block writes to the local outcome by reference, so this helper depends on the import
    // completing before the call returns.
    manager.importConfigFromXMLDataInViewControllerCompletionBlock(
        data, presenter, [&](bool succeeded) { outcome.completion = succeeded; });
    outcome.alerts = presenter->alerts();
    return outcome;
}

TEST(CustomConfigImport, EveryFileIsRefusedWithTheReasonAndNothingIsSaved) {
    struct Case {
        const char* name;
        std::optional<platform::Bytes> data;
        const char* message;
    };
    // Empty data and no data are different cases: an empty buffer gets as far as the parser's
    // refusal, while nullopt gives the "empty or could not be read" message.
    const Case cases[] = {
        {"well-formed settings", bytesOf(kWellFormedSettings), kNotSupported},
        {"not XML", bytesOf("\x01\x02 not a settings file"), kNotSupported},
        {"empty data", platform::Bytes{}, kNotSupported},
        {"no data", std::nullopt, kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case keeps one import from influencing the next.
        TRCustomConfigManager manager;
        ImportOutcome outcome = importData(manager, c.data);
        EXPECT_EQ(outcome.completion, std::optional<bool>(false));
        ASSERT_EQ(outcome.alerts.size(), 1u);
        EXPECT_EQ(outcome.alerts[0].title, std::optional<std::string>(kFailedTitle));
        EXPECT_EQ(outcome.alerts[0].message, c.message);
        // The path comes from a static method and not from this manager, so a file already lying
        // there before the test would fail this check as well.
        EXPECT_FALSE(KSItemExistAtPath(TRCustomConfigManager::pathForSavingCurrentConfig()));
        EXPECT_FALSE(manager.currentConfig());
        EXPECT_TRUE(manager.currentConfigRequiresUpdate());
    }
}

TEST(CustomConfigImport, FromAFileReadsItAndWithoutAScreenOnlyCompletes) {
    std::string path = testHome() + "/settings.xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the manager reads the file.
    std::ofstream(path) << kWellFormedSettings;
    TRCustomConfigManager manager;
    auto presenter = std::make_shared<TRHeadlessAlertPresenter>();
    std::optional<bool> completion;
    manager.importConfigFromXMLURLInViewControllerCompletionBlock(
        path, presenter, [&](bool succeeded) { completion = succeeded; });
    EXPECT_EQ(completion, std::optional<bool>(false));
    ASSERT_EQ(presenter->alerts().size(), 1u);
    EXPECT_EQ(presenter->alerts()[0].message, kNotSupported);

    // A missing file is no data at all.
    manager.importConfigFromXMLURLInViewControllerCompletionBlock(testHome() + "/missing.xml",
                                                                  presenter, {});
    // The presenter is reused, so its alerts add up and the new one is at index 1. The empty
    // completion passed above has to be tolerated.
    ASSERT_EQ(presenter->alerts().size(), 2u);
    EXPECT_EQ(presenter->alerts()[1].message, kInvalid);

    // Clears the false left by the first import, so the value checked below has to come from the
    // call without a presenter.
    completion.reset();
    manager.importConfigFromXMLDataInViewControllerCompletionBlock(
        bytesOf(kWellFormedSettings), nullptr, [&](bool succeeded) { completion = succeeded; });
    EXPECT_EQ(completion, std::optional<bool>(false));
    EXPECT_EQ(readFile(path), kWellFormedSettings);
}

TEST(CustomConfigParse, RefusalCarriesTheDomainAndTheLocalisedReason) {
    TRCustomConfigManager manager;
    KSError error;
    EXPECT_FALSE(manager.parseConfigFromXMLData(bytesOf(kWellFormedSettings), &error));
    EXPECT_EQ(error.domain(), TRCustomConfigErrorDomain);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.simpleMessage(),
              std::optional<std::string>("This kind of settings file is not supported"));
    // With neither data nor a place for the error, the answer is still a plain refusal.
    EXPECT_FALSE(manager.parseConfigFromXMLData(std::nullopt, nullptr));
}

TEST(CustomConfigManager, LoadingFindsNoConfigurationWhereverItLooks) {
    {
        // Neither a saved file nor one in the program's resources.
        TRCustomConfigManager manager;
        EXPECT_TRUE(manager.isUsingBundleConfig());
        EXPECT_FALSE(manager.currentConfig());
        EXPECT_TRUE(manager.currentConfigRequiresUpdate());
    }
    // A saved file is refused, and so is the missing resource tried after it;
    // the saved file stays as it was.
    std::string saved = TRCustomConfigManager::pathForSavingCurrentConfig();
    // An output stream does not create missing folders, so without this step the file would
    // silently not be written.
    std::filesystem::create_directories(std::filesystem::path(saved).parent_path());
    std::ofstream(saved) << kWellFormedSettings;
    // Created only after the file is in place. The bundle check now answers false, unlike in the
    // block above, even though no configuration could be loaded from the file.
    TRCustomConfigManager manager;
    EXPECT_FALSE(manager.isUsingBundleConfig());
    EXPECT_FALSE(manager.currentConfig());
    EXPECT_EQ(readFile(saved), kWellFormedSettings);
}

TEST(CustomConfig, VersionIsAlwaysExpiredAndSettingsAreAccepted) {
    TRCustomConfig config;
    EXPECT_EQ(TRCustomConfig::appNameInXML(), "common");
    EXPECT_FALSE(TRCustomConfig::requiredVersion());
    EXPECT_TRUE(config.isVersionExpired());
    config.setVersion(std::string("1.0"));
    // Setting a version makes no difference: the answer is true both without one and with "1.0".
    EXPECT_TRUE(config.isVersionExpired());
    KSXMLElementData element("common");
    EXPECT_TRUE(config.addCommonSettingWithFunctionData(element, nullptr));
    EXPECT_TRUE(config.addSettingWithFunctionData(element, nullptr));
}

// One call of the block as the tests compare it. A rule outside any section has no section name,
// which is kept apart from an empty name.
struct RuleCall {
    std::optional<std::string> section;
    std::string rule;
    int64_t number;
    // The defaulted comparison lets whole vectors of calls be compared in one check.
    bool operator==(const RuleCall&) const = default;
};

class RuleEnumeration : public testing::Test {
protected:
    void SetUp() override {
        KSError error;
        // Loose rules are mixed in between the sections on purpose, so that the order of the calls
        // can be told from the order in the document.
        root_ = KSXMLParser::parseUTF8String(
            "<common>"
            "<section name=\"a\"><rule>a1</rule><rule>a2</rule></section>"
            "<rule>loose1</rule>"
            "<section name=\"b\"><rule>b1</rule><rule>b2</rule></section>"
            "<rule>loose2</rule>"
            "</common>",
            &error);
        // A fatal failure in SetUp keeps the test body from running, which matters because
        // enumerate dereferences root_ without a check.
        ASSERT_TRUE(root_) << error.description();
    }

    // Enumerates with `answer` deciding each call's outcome.
    bool enumerate(const std::function<bool(const RuleCall&, bool* stop, KSError* error)>& answer,
                   KSError* error) {
        return TRCustomConfig::enumerateRulesFromFunctionDataUsingBlock(
            *root_,
            [&](const std::optional<std::string>& section, const std::string& rule, int64_t number,
                bool* stop, KSError* ruleError) {
                // The call is recorded before it is answered, so a refused rule is counted too.
                calls_.push_back({section, rule, number});
                return answer(calls_.back(), stop, ruleError);
            },
            error);
    }

    KSXMLElementDataRef root_;
    std::vector<RuleCall> calls_;
};

TEST_F(RuleEnumeration, SectionsFirstThenLooseRulesEachNumberedFromOne) {
    EXPECT_TRUE(enumerate([](const RuleCall&, bool*, KSError*) { return true; }, nullptr));
    // Numbers start again at 1 in each section, and the loose rules have a count of their own:
    // loose2 gets 2 although it is the sixth call.
    const std::vector<RuleCall> expected = {
        {"a", "a1", 1},
        {"a", "a2", 2},
        {"b", "b1", 1},
        {"b", "b2", 2},
        {std::nullopt, "loose1", 1},
        {std::nullopt, "loose2", 2},
    };
    EXPECT_EQ(calls_, expected);
}

TEST_F(RuleEnumeration, StopEndsASectionOnlyAndErrorsAreReportedWithoutEnding) {
    KSError error;
    bool answer = enumerate(
        [](const RuleCall& call, bool* stop, KSError* ruleError) {
            *stop = true; // ends each section after its first rule; loose rules ignore it
            // Answers no but sets an error, which the enumeration treats as a report and not as an
            // end: the loose rules still follow and the total answer stays true.
            if (call.rule == "b1") {
                *ruleError = KSError::errorWithDomainCodeSimpleMessage("test", 7, "bad rule");
                return false;
            }
            return true;
        },
        &error);
    EXPECT_TRUE(answer);
    std::vector<std::string> rules;
    for (const RuleCall& call : calls_)
        rules.push_back(call.rule);
    // The stop flag skips a2 and b2, while loose2 is visited even though loose1 had set the flag.
    EXPECT_EQ(rules, (std::vector<std::string>{"a1", "b1", "loose1", "loose2"}));
    // The error from b1 survives the successful calls that come after it.
    EXPECT_EQ(error.code(), 7);
}

TEST_F(RuleEnumeration, ANoWithoutErrorEndsEverythingAndNoBlockAnswersNo) {
    // No error is set here, so the no given for a2 ends the whole enumeration. Section b and the
    // loose rules are never reached, which leaves two calls.
    EXPECT_FALSE(enumerate([](const RuleCall& call, bool*, KSError*) { return call.rule != "a2"; },
                           nullptr));
    EXPECT_EQ(calls_.size(), 2u);
    EXPECT_FALSE(TRCustomConfig::enumerateRulesFromFunctionDataUsingBlock(*root_, {}, nullptr));
}

} // namespace
