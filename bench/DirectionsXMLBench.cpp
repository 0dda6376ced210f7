// Reading a long directions answer (50 MB unless TERVIO_BENCH_DIRECTIONS_MB
// says otherwise: one route of many driving steps, every tenth a group of
// two sub-steps, as the service writes them) with TRGoogleDirectionsXMLParser,
// which builds the route, its steps and segments as the answer streams in,
// against a bare KSXMLParser pass over the same file whose only work is to
// drop each step from the tree at its end (the least any streaming reader
// does; without it the tree of the whole answer would stay in memory). The
// sides take turns round by round (5 rounds unless TERVIO_BENCH_ROUNDS says
// otherwise); both medians and their ratio are printed at the end (goal:
// within 3x). Before the rounds, one read in the fresh process measures the
// peak resident memory, split into what the routes keep and what the
// reading needs above them: the latter stays small, whatever the file's
// size, because each step leaves the element tree once it has become
// objects.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchWholePassRatio.h"
#include "location/google/TRGoogleDirectionsXMLParser.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"

namespace {

// ---- The answer ----

void appendValue(std::string& out, int64_t value) {
    uint64_t v = value < 0 ? ~(uint64_t(value) << 1) : uint64_t(value) << 1;
    while (v >= 0x20) {
        out += char((0x20 | (v & 0x1f)) + 63);
        v >>= 5;
    }
    out += char(v + 63);
}

// A step's line of `count` points from (lat, lng) in 1e-5 degree units,
// wandering north-east; the position moves on to its last point.
std::string polylineFrom(int64_t& lat, int64_t& lng, int count, uint64_t seed) {
    std::string text;
    int64_t lastLat = 0, lastLng = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            lat += 3 + int64_t((seed * 7 + uint64_t(i)) % 40);
            lng += 5 + int64_t((seed * 13 + uint64_t(i) * 3) % 50);
        }
        appendValue(text, lat - lastLat);
        appendValue(text, lng - lastLng);
        lastLat = lat;
        lastLng = lng;
    }
    return text;
}

void writeStep(std::FILE* f, int64_t& lat, int64_t& lng, uint64_t index, const char* indent,
               const std::string& children) {
    double startLat = double(lat) / 1e5, startLng = double(lng) / 1e5;
    std::string points = polylineFrom(lat, lng, 8, index);
    std::fprintf(
        f,
        "%s<step>\n%s <travel_mode>DRIVING</travel_mode>\n"
        "%s <start_location>\n%s  <lat>%.7f</lat>\n%s  <lng>%.7f</lng>\n%s </start_location>\n"
        "%s <end_location>\n%s  <lat>%.7f</lat>\n%s  <lng>%.7f</lng>\n%s </end_location>\n"
        "%s <polyline>\n%s  <points>%s</points>\n%s </polyline>\n"
        "%s <duration>\n%s  <value>%llu</value>\n%s  <text>%llu mins</text>\n%s </duration>\n"
        "%s <html_instructions>Turn &lt;b&gt;%s&lt;/b&gt; onto &lt;b&gt;Road %llu&lt;/b&gt;"
        "&lt;div style=&quot;font-size:0.9em&quot;&gt;Pass by the depot (on the left in "
        "%llu m)&lt;/div&gt;</html_instructions>\n"
        "%s <distance>\n%s  <value>%llu</value>\n%s  <text>%.1f km</text>\n%s </distance>\n"
        "%s <maneuver>turn-%s</maneuver>\n%s%s</step>\n",
        indent, indent, indent, indent, startLat, indent, startLng, indent, indent, indent,
        double(lat) / 1e5, indent, double(lng) / 1e5, indent, indent, indent, points.c_str(),
        indent, indent, indent, (unsigned long long)(30 + index % 300), indent,
        (unsigned long long)(1 + index % 5), indent, indent, index % 2 ? "left" : "right",
        (unsigned long long)index, (unsigned long long)(100 + index % 900), indent, indent,
        (unsigned long long)(200 + index % 2000), indent, double(200 + index % 2000) / 1000, indent,
        indent, index % 2 ? "left" : "right", children.c_str(), indent);
}

// Written once to a temporary file and kept for later runs.
std::string answerPath() {
    const char* mb = std::getenv("TERVIO_BENCH_DIRECTIONS_MB");
    uint64_t megabytes = mb ? std::strtoull(mb, nullptr, 10) : 50;
    auto dir = std::filesystem::temp_directory_path() / "tervio-bench-directions";
    std::filesystem::create_directories(dir);
    std::string path = (dir / ("directions-" + std::to_string(megabytes) + "mb.xml")).string();
    if (std::filesystem::exists(path))
        return path;
    std::string partial = path + ".part";
    std::FILE* f = std::fopen(partial.c_str(), "wb");
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DirectionsResponse>\n"
               " <status>OK</status>\n <route>\n  <summary>A 7</summary>\n  <leg>\n",
               f);
    int64_t lat = 4760000, lng = 988000;
    uint64_t target = megabytes * 1000000, index = 0;
    while (uint64_t(std::ftell(f)) < target) {
        if (index % 10 == 9) {
            // A group: the outer step's own line, then its two sub-steps.
            int64_t subLat = lat, subLng = lng;
            FILE* scratch = std::tmpfile();
            writeStep(scratch, subLat, subLng, index * 3 + 1, "    ", "");
            writeStep(scratch, subLat, subLng, index * 3 + 2, "    ", "");
            std::string children(size_t(std::ftell(scratch)), '\0');
            std::rewind(scratch);
            size_t read = std::fread(children.data(), 1, children.size(), scratch);
            children.resize(read);
            std::fclose(scratch);
            writeStep(f, lat, lng, index, "   ", children);
            lat = subLat;
            lng = subLng;
        } else {
            writeStep(f, lat, lng, index, "   ", "");
        }
        ++index;
    }
    std::fprintf(f,
                 "   <start_address>Hauptstrasse 1, 88161 Lindenberg, Germany</start_address>\n"
                 "   <end_address>Far Away Road 9, Somewhere</end_address>\n"
                 "   <end_location>\n    <lat>%.7f</lat>\n    <lng>%.7f</lng>\n"
                 "   </end_location>\n  </leg>\n  <copyrights>Map data</copyrights>\n"
                 " </route>\n</DirectionsResponse>\n",
                 double(lat) / 1e5, double(lng) / 1e5);
    std::fclose(f);
    std::filesystem::rename(partial, path);
    return path;
}

// ---- The sides ----

// The anchor: nothing but the drop of each step at its end.
class BareStepDropper : public KSXMLParser {
public:
    using KSXMLParser::KSXMLParser;
    uint64_t steps = 0;

protected:
    void didEndElement(const std::string& elementName) override {
        if (elementName == "step" && currentPathMatch("route>leg>step")) {
            ++steps;
            removeCurrentElementData();
        }
    }
};

struct DirectionsRead {
    uint64_t steps = 0;
    uint64_t segments = 0;
    uint64_t points = 0;
};

DirectionsRead readDirections(const std::string& path, KSError* error) {
    auto reader = KSXMLParser::initWithFilePath<TRGoogleDirectionsXMLParser>(path);
    auto routes = reader->parseResultRoutesWithError(error);
    DirectionsRead read;
    if (routes)
        for (const auto& route : *routes) {
            read.steps += route->steps().size();
            read.segments += route->segments().size();
            read.points += route->pointCount();
        }
    return read;
}

void runDirectionsReader(benchmark::State& state, const std::string& path) {
    DirectionsRead read;
    for (auto _ : state) {
        KSError error;
        read = readDirections(path, &error);
        if (error)
            state.SkipWithError(error.description().c_str());
    }
    state.counters["steps"] = double(read.steps);
    state.counters["points"] = double(read.points);
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

void runBarePass(benchmark::State& state, const std::string& path) {
    uint64_t steps = 0;
    for (auto _ : state) {
        auto reader = KSXMLParser::initWithFilePath<BareStepDropper>(path);
        KSError error;
        if (!reader->parseWithError(&error))
            state.SkipWithError(error.description().c_str());
        steps = reader->steps;
    }
    state.counters["steps"] = double(steps);
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

// ---- Memory ----

// A line of /proc/self/status in kB; -1 when unreadable.
long statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    return -1;
}

struct MemoryReport {
    double fileMB = 0;
    long beforeKB = -1;
    long peakKB = -1;
    long afterKB = -1;
    DirectionsRead read;
    bool failed = false;
};

// One read in the still fresh process, before any round has grown the heap:
// the resident set before it, its peak and what the routes keep afterwards.
MemoryReport measureMemory(const std::string& path) {
    MemoryReport report;
    report.fileMB = double(std::filesystem::file_size(path)) / 1e6;
    report.beforeKB = statusKB("VmRSS:");
    {
        auto reader = KSXMLParser::initWithFilePath<TRGoogleDirectionsXMLParser>(path);
        KSError error;
        auto routes = reader->parseResultRoutesWithError(&error);
        report.failed = bool(error) || !routes;
        if (routes)
            for (const auto& route : *routes) {
                report.read.steps += route->steps().size();
                report.read.segments += route->segments().size();
                report.read.points += route->pointCount();
            }
        report.afterKB = statusKB("VmRSS:");
    }
    report.peakKB = statusKB("VmHWM:");
    return report;
}

void printMemory(const MemoryReport& m) {
    std::printf("\nOne directions read (fresh process): %llu steps, %llu segments, %llu points%s\n",
                (unsigned long long)m.read.steps, (unsigned long long)m.read.segments,
                (unsigned long long)m.read.points, m.failed ? " (failed)" : "");
    std::printf("  peak resident memory %.1f MB, file %.1f MB\n", double(m.peakKB) / 1024,
                m.fileMB);
    std::printf("  of it: %.1f MB before the read, %.1f MB the routes built (kept after it), "
                "%.1f MB the reading itself above both\n",
                double(m.beforeKB) / 1024, double(m.afterKB - m.beforeKB) / 1024,
                double(m.peakKB - m.afterKB) / 1024);
}

const char* kAnchor = "BM_DirectionsXML/bare_KSXMLParser";
const char* kOurs = "BM_DirectionsXML/TRGoogleDirectionsXMLParser";

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = BenchRounds();
    // Made before the first round, so that no round times its writing.
    std::string path = answerPath();
    MemoryReport memory = measureMemory(path);
    std::vector<BenchSide> sides = {
        {kAnchor, [path](benchmark::State& s) { runBarePass(s, path); }},
        {kOurs, [path](benchmark::State& s) { runDirectionsReader(s, path); }},
    };
    auto medians = RunWholePassRounds(sides, rounds);
    PrintWholePassRatio(medians, "Directions reader time / bare KSXMLParser pass time", rounds,
                        kOurs, kAnchor, 3.0);
    printMemory(memory);
    benchmark::Shutdown();
    return 0;
}
