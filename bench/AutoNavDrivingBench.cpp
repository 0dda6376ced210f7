// Reading a driving answer of the AutoNavi web service (3 paths of 5,000
// steps each, every step with a line of five points and the texts the
// service sends) with the back end's driving reader, which parses the JSON
// into the dynamic value and builds three routes with their steps, against
// nlohmann-json parsing the same text into its own document (the least any
// reader of the answer does). The sides take turns round by round (5 rounds
// unless TERVIO_BENCH_ROUNDS says otherwise); both medians and their ratio
// are printed at the end (goal: within 3x).

#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "BenchWholePassRatio.h"
#include "location/query/TRAutoNavGeoQuery.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Format.h"

namespace {

constexpr const char* kOurs = "AutoNavDriving/driving_reader";
constexpr const char* kAnchor = "AutoNavDriving/nlohmann_json_parse";
constexpr int kPaths = 3;
constexpr int kStepsPerPath = 5000;

std::string drivingAnswer() {
    std::string json = R"({"status":"1","info":"OK","infocode":"10000","count":"3","route":{)"
                       R"("origin":"116.481028,39.989643","destination":"116.434446,39.90816",)"
                       R"("taxi_cost":"38","paths":[)";
    for (int path = 0; path < kPaths; ++path) {
        if (path)
            json += ",";
        json += R"({"distance":"12000","duration":"1800","strategy":"速度最快","tolls":"5",)"
                R"("toll_distance":"3000","restriction":"0","traffic_lights":"12","steps":[)";
        double lng = 116.481028, lat = 39.989643;
        for (int step = 0; step < kStepsPerPath; ++step) {
            if (step)
                json += ",";
            std::string line;
            for (int point = 0; point < 5; ++point) {
                if (point)
                    line += ";";
                line += KSFormat("%.6f,%.6f", lng, lat);
                lng -= 0.000013;
                lat -= 0.000011;
            }
            json += KSFormat(R"({"instruction":"向西南行驶%d米右转进入阜通东大街",)"
                             R"("orientation":"西南","road":"阜通东大街","distance":"%d",)"
                             R"("tolls":"0","toll_distance":"0","toll_road":[],"duration":"%d",)"
                             R"("polyline":"%@","action":"右转","assistant_action":"进入主路",)"
                             R"("tmcs":[{"lcode":[],"distance":"%d","status":"畅通"}]})",
                             step % 500, step % 500 + 10, step % 60 + 5, line, step % 500 + 10);
        }
        json += "]}";
    }
    return json + "]}}";
}

void runDrivingReader(benchmark::State& state, const std::shared_ptr<const platform::Bytes>& data) {
    for (auto _ : state) {
        size_t routes = 0;
        TRAutoNavGeoQuery::readDirectionsAnswer(
            data, KSError(), TRGeoQueryTravelModeDriving, true, 3,
            [&routes](std::optional<TRGeoQueryRoutes> result, TRGeoQueryStatus, const KSError&) {
                routes = result ? result->size() : 0;
            });
        if (routes != kPaths) {
            state.SkipWithError("the driving reader did not read three routes");
            break;
        }
    }
}

void runJSONParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto document = nlohmann::json::parse(text);
        if (document["route"]["paths"].size() != kPaths) {
            state.SkipWithError("nlohmann-json did not read three paths");
            break;
        }
        benchmark::DoNotOptimize(document);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    std::string text = drivingAnswer();
    auto data = std::make_shared<const platform::Bytes>(text.begin(), text.end());
    std::printf("Driving answer: %d paths x %d steps, %.1f MB\n", kPaths, kStepsPerPath,
                double(text.size()) / 1e6);
    std::vector<BenchSide> sides = {
        {kAnchor, [&text](benchmark::State& s) { runJSONParse(s, text); }},
        {kOurs, [data](benchmark::State& s) { runDrivingReader(s, data); }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    PrintWholePassRatio(medians, "Driving reader time / nlohmann-json parse time", rounds, kOurs,
                        kAnchor, 3.0);
    benchmark::Shutdown();
    return 0;
}
