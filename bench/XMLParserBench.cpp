// Parsing a large GPX track with KSXMLParser against a bare libxml2 SAX2
// push parse of the same file (512 KiB pieces, callbacks that do nothing),
// the anchor. The sides run interleaved, one parse each per round, so that
// drift of the machine touches them alike; the ratio printed at the end is
// that of the medians over the rounds (5 unless TERVIO_BENCH_ROUNDS says
// otherwise). The file (200 MB unless TERVIO_BENCH_XML_MB says otherwise) is
// generated once in the temporary folder and kept for later runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "BenchRatioReporter.h"
#include "foundation/xml/KSXMLParser.h"

namespace {

std::string trackPath() {
    const char* mb = std::getenv("TERVIO_BENCH_XML_MB");
    uint64_t megabytes = mb ? std::strtoull(mb, nullptr, 10) : 200;
    auto dir = std::filesystem::temp_directory_path() / "tervio-bench-xml";
    std::filesystem::create_directories(dir);
    std::string path = (dir / ("track-" + std::to_string(megabytes) + "mb.gpx")).string();
    if (std::filesystem::exists(path))
        return path;
    std::string partial = path + ".part";
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Bench</name><trkseg>\n",
               f);
    uint64_t target = megabytes * 1000000, written = 200, points = 0;
    char line[256];
    while (written < target) {
        int n = std::snprintf(
            line, sizeof line,
            "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>"
            "<time>2024-05-06T%02llu:%02llu:%02lluZ</time></trkpt>\n",
            45.0 + double(points % 100000) * 1e-6, 7.0 + double(points % 70000) * 1e-6,
            double(points % 3000) / 10.0, (unsigned long long)(points / 3600 % 24),
            (unsigned long long)(points / 60 % 60), (unsigned long long)(points % 60));
        std::fwrite(line, 1, size_t(n), f);
        written += uint64_t(n);
        ++points;
    }
    std::fputs("</trkseg></trk>\n</gpx>\n", f);
    std::fclose(f);
    std::filesystem::rename(partial, path);
    return path;
}

// The least a streaming reader does: count the points and remove each from
// the tree at its end, which keeps the memory bounded. With values, it also
// reads each point's elevation as a number, as a GPX reader would.
class TrackReader : public KSXMLParser {
public:
    using KSXMLParser::KSXMLParser;
    bool readValues = false;
    uint64_t points = 0;
    double elevations = 0;

protected:
    void didEndElement(const std::string&) override {
        if (readValues && currentPathMatch("trk>trkseg>trkpt>ele")) {
            elevations += currentDoubleValue();
        } else if (currentPathMatch("trk>trkseg>trkpt")) {
            ++points;
            removeCurrentElementData();
        }
    }
};

void runKSXMLParser(benchmark::State& state, const std::string& path, bool readValues) {
    uint64_t points = 0;
    for (auto _ : state) {
        auto reader = KSXMLParser::initWithFilePath<TrackReader>(path);
        reader->readValues = readValues;
        KSError error;
        if (!reader->parseWithError(&error))
            state.SkipWithError(error.description().c_str());
        points = reader->points;
        benchmark::DoNotOptimize(reader->elevations);
    }
    state.counters["points"] = double(points);
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

void runBareLibxml2(benchmark::State& state, const std::string& path) {
    xmlSAXHandler handler{};
    handler.initialized = XML_SAX2_MAGIC;
    handler.startDocument = [](void*) {};
    handler.endDocument = [](void*) {};
    handler.characters = [](void*, const xmlChar*, int) {};
    handler.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int,
                                const xmlChar**, int, int, const xmlChar**) {};
    handler.endElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
    std::vector<char> buffer(524288);
    for (auto _ : state) {
        xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
        xmlCtxtUseOptions(context, XML_PARSE_NONET);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
            xmlParseChunk(context, buffer.data(), int(n), 0);
        xmlParseChunk(context, nullptr, 0, 1);
        std::fclose(f);
        if (!context->wellFormed)
            state.SkipWithError("not well-formed");
        xmlFreeParserCtxt(context);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

const char* kAnchor = "BM_BareLibxml2SAX2Push";

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    // Made before the first round, so that no round times its writing.
    std::string path = trackPath();
    std::vector<BenchSide> sides = {
        {kAnchor, [path](benchmark::State& s) { runBareLibxml2(s, path); }},
        {"BM_KSXMLParserTrack/values:0",
         [path](benchmark::State& s) { runKSXMLParser(s, path, false); }},
        {"BM_KSXMLParserTrack/values:1",
         [path](benchmark::State& s) { runKSXMLParser(s, path, true); }},
    };
    RegisterInterleavedRounds(sides, rounds, [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    });
    BenchRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto medians = BenchMediansByName(reporter);
    double anchorTime = medians[kAnchor];
    if (anchorTime > 0) {
        std::printf("\nKSXMLParser time / bare libxml2 SAX2 time (median of %d rounds, %.0f ms):\n",
                    rounds, anchorTime);
        for (const auto& [name, time] : medians)
            if (name != kAnchor)
                std::printf("  %-30s %8.2fx\n", name.c_str(), time / anchorTime);
    }
    benchmark::Shutdown();
    return 0;
}
