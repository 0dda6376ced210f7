// Typing into a field of the directions screen over a store of 20,000
// placemarks, against the bare store calls the screen makes for the same
// keywords.
//
// A round: 200 keys typed into the start field (a street name typed letter
// by letter, then taken back to its first letter, over and over). The
// screen side includes everything a key costs there: the text change, the
// suggestions read from the store, the current position put first, the
// table's suggestion section reloaded and laid out. The anchor calls
// suggestionsForSearchRouteMatchKeyword for the same keys as the screen
// asks the store: with the text trimmed of blanks, and not again for a key
// that leaves it unchanged ("Mill " after "Mill"), so both sides make the
// same calls. The sides take turns round by round (5 rounds unless
// TERVIO_BENCH_ROUNDS says otherwise); the ratio of the medians is printed
// at the end; the goal is within 1.3x.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatioReporter.h"
#include "location/directions/TRSearchFieldConditions.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "platform/Screen.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

constexpr int kKeysPerRound = 200;
constexpr int kPlacemarks = 20000;

const std::vector<std::string> kStreets = {"Harbour", "Lindenallee", "Seestrasse", "Bahnhofplatz",
                                           "Mill Lane"};

// The field's text after each key of a round.
std::vector<std::string> keywordsOfRound() {
    std::vector<std::string> keywords;
    for (size_t s = 0; keywords.size() < size_t(kKeysPerRound); ++s) {
        const std::string& street = kStreets[s % kStreets.size()];
        for (size_t n = 1; n <= street.size() && keywords.size() < size_t(kKeysPerRound); ++n)
            keywords.push_back(street.substr(0, n));
        for (size_t n = street.size() - 1; n >= 1 && keywords.size() < size_t(kKeysPerRound); --n)
            keywords.push_back(street.substr(0, n));
    }
    return keywords;
}

// What the store is asked over a round: each key's text trimmed of blanks
// and tabs, unless it equals the one asked before. The round starts where
// the previous one ended.
std::vector<std::string> storeKeywordsOfRound(const std::vector<std::string>& keywords) {
    const auto trimmed = [](const std::string& text) {
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos)
            return std::string();
        return text.substr(first, text.find_last_not_of(" \t") - first + 1);
    };
    std::vector<std::string> asked;
    std::string previous = trimmed(keywords.back());
    for (const auto& keyword : keywords) {
        std::string key = trimmed(keyword);
        if (key != previous)
            asked.push_back(key);
        previous = key;
    }
    return asked;
}

bool addPlacemarks(KSError* error) {
    return TRUserDataDAO::updateInTransactionWithBlock(
        true, error, [](TRUserDataDAO& dao, KSError* e) {
            for (int i = 0; i < kPlacemarks; ++i) {
                auto place = std::make_shared<TRUserPlacemark>(
                    TRLocationCoordinate{47.5 + (i % 200) * 0.001, 9.7 + (i / 200) * 0.001},
                    TRCoordinateTypeReal, TRAnnotationType(0));
                place->setTitle(KSFormat("%@ %d", kStreets[size_t(i) % kStreets.size()], i));
                if (!dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e))
                    return false;
            }
            return true;
        });
}

// The directions screen in a phone window, its start field being edited.
struct DirectionsWindow {
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<TRSearchDirectionViewController> screen;

    DirectionsWindow() {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        screen = TRSearchDirectionViewController::initWithDefaultNib();
        window->setRootViewController(screen);
        driver->settle();
        screen->startField()->becomeFirstResponder();
        driver->settle();
    }
    ~DirectionsWindow() {
        screen.reset();
        window->setRootViewController(nullptr);
        driver.reset();
    }
    void type(const std::string& text, bool layout = true) {
        auto& field = *screen->startField();
        field.setText(text);
        screen->textFieldDidChangeText(field);
        if (layout)
            driver->settle();
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    BenchMakeHome();
    int rounds = BenchRounds();
    platform::setMainScreenSizeScale(platform::Size{390, 844}, 2);
    TRGeoQueryBindSearchTextFieldConditions();
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
    KSError error;
    if (!TRUserDataDAO::buildSharedDAO(&error) || !addPlacemarks(&error)) {
        std::fprintf(stderr, "no store: %s\n", error.description().c_str());
        return 1;
    }
    const std::vector<std::string> keywords = keywordsOfRound();
    const std::vector<std::string> storeKeywords = storeKeywordsOfRound(keywords);
    DirectionsWindow directions;
    directions.type(keywords[0]);
    if (!directions.screen->isInputing() || directions.screen->suggestList().empty()) {
        std::fprintf(stderr, "the screen listed no suggestion\n");
        return 1;
    }
    std::vector<BenchSide> sides = {
        {"BM_DirectionFieldKeys",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (const auto& keyword : keywords)
                     directions.type(keyword);
         }},
        {"BM_DirectionFieldKeysNoLayout",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (const auto& keyword : keywords)
                     directions.type(keyword, false);
             directions.driver->settle();
         }},
        {"BM_BareSuggestionCalls",
         [&](benchmark::State& s) {
             for (auto _ : s)
                 for (const auto& keyword : storeKeywords)
                     TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
                         benchmark::DoNotOptimize(
                             dao.suggestionsForSearchRouteMatchKeyword(keyword));
                     });
         }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto medians = BenchMediansByName(reporter);
    double screenKey = medians["BM_DirectionFieldKeys"] / kKeysPerRound;
    double bareKey = medians["BM_BareSuggestionCalls"] / kKeysPerRound;
    std::printf("\nMedians of %d rounds, %d keys over %d placemarks (%zu store calls a "
                "round on either side):\n",
                rounds, kKeysPerRound, kPlacemarks, storeKeywords.size());
    std::printf("  directions field %.3f ms a key, bare suggestion call %.3f ms, ratio %.2fx "
                "(goal 1.3x)\n",
                screenKey, bareKey, screenKey / bareKey);
    std::printf("  of a screen key without the layout pass: %.3f ms\n",
                medians["BM_DirectionFieldKeysNoLayout"] / kKeysPerRound);
    benchmark::Shutdown();
    return 0;
}
