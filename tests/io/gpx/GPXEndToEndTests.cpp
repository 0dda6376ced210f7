// A GPX file made by gpsbabel, imported the way a screen imports it (the
// import driver with its busy screen), then exported again through the
// export front as GPX and as CSV. gpxpy reads the source and our GPX, and
// the two must agree; python's csv reads our CSV.
#include <gtest/gtest.h>

#include <string>

#include "GPXTestSupport.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/importdriver/ImportDriverSupport.h"

using namespace tervio::test;

namespace {

// Waypoints, routes and track segments as gpxpy reads them, names and all.
const char* kGPXEndToEndFacts = R"PY(
import sys, json
sys.path.append('/usr/lib/python3/dist-packages')
import gpxpy
g = gpxpy.parse(open(sys.stdin.read()).read())
def t(x):
    return x.timestamp() if x else None
print(json.dumps({
  'wpt': [[w.latitude, w.longitude, w.elevation, t(w.time), w.name, w.comment, w.description] for w in g.waypoints],
  'trk': [[tr.name, [[[p.latitude, p.longitude, p.elevation, t(p.time)] for p in s.points] for s in tr.segments]] for tr in g.tracks],
  'rte': [[r.name, [[p.latitude, p.longitude, p.name] for p in r.points]] for r in g.routes]}))
)PY";

class GPXEndToEnd : public ImportDriverTest {};

// The path is source.gpx, gpsbabel's copy, the import, the stored items, then again.gpx. The
// comparison is made against source.gpx and not against gpsbabel's copy, so a loss at any step of
// the chain shows up.
TEST_F(GPXEndToEnd, GpsbabelFileImportedThenExportedAsGPXAndCSV) {
    std::string source = testSourcePath("io/gpx/fixtures/source.gpx");
    std::string path = testHome() + "/Field day.gpx";
    // The target name contains a space, so without the quoting the shell would split it into two
    // arguments.
    CommandResult made =
        runCommand("gpsbabel -i gpx -f " + shellQuoted(source) + " -o gpx -F " + shellQuoted(path));
    ASSERT_EQ(made.status, 0) << made.output;

    runImport(path);
    std::vector<DriverEvent> got = events();
    // Stops here if no event came, as the next line takes the first one.
    ASSERT_FALSE(got.empty());
    const DriverEvent& completion = got[0];
    ASSERT_EQ(completion.kind, DriverEvent::Completion);
    EXPECT_FALSE(completion.error) << completion.error.description();
    ASSERT_TRUE(completion.rootItems);
    // One root is expected, and its title differs from the file name "Field day", so a title taken
    // from the file name would fail.
    ASSERT_EQ(completion.rootItems->size(), 1u);
    std::shared_ptr<TRItem> root = completion.rootItems->front();
    EXPECT_EQ(root->title(), "Survey day");

    std::string gpxOut = testHome() + "/again.gpx";
    ASSERT_TRUE(KSFileTruncateOrCreate(gpxOut));
    // Both exports below use these same options. Descriptions are among the compared facts, hence
    // the notes are asked for.
    platform::Dictionary options;
    options[TRExportOptionCoordinateType] = platform::Value(uint8_t(TRCoordinateTypeReal));
    options[TRExportOptionWithNotes] = platform::Value(true);
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::sharedDAO());
    ASSERT_TRUE(
        TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
            {root}, TRItemExportTypeGPX, &options, gpxOut, {}, nullptr, &error))
        << error.description();
    // The script reads the path from its standard input. With false as the last argument a failed
    // parse gives a discarded value instead of an exception, so a script that breaks ends in the
    // assertion below, which prints the exported file.
    auto theirs = nlohmann::json::parse(runPython(kGPXEndToEndFacts, source), nullptr, false);
    auto ours = nlohmann::json::parse(runPython(kGPXEndToEndFacts, gpxOut), nullptr, false);
    ASSERT_FALSE(theirs.is_discarded() || ours.is_discarded()) << readFile(gpxOut);
    // Equality is exact, with no tolerance, and covers the order of the elements. Times were
    // turned into seconds by the script, so two spellings of the same moment still agree.
    EXPECT_EQ(ours["wpt"], theirs["wpt"]);
    EXPECT_EQ(ours["trk"], theirs["trk"]);
    EXPECT_EQ(ours["rte"], theirs["rte"]);
    // With --noout alone xmllint checks that the XML is well formed; it does not validate against
    // a schema.
    CommandResult lint = runCommand("xmllint --noout " + shellQuoted(gpxOut));
    EXPECT_EQ(lint.status, 0) << lint.output;

    std::string csvOut = testHome() + "/again.csv";
    ASSERT_TRUE(KSFileTruncateOrCreate(csvOut));
    ASSERT_TRUE(
        TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
            {root}, TRItemExportTypeCSV, &options, csvOut, {}, nullptr, &error))
        << error.description();
    // The utf-8-sig codec drops a byte order mark if there is one, which would otherwise stick to
    // the first column's name. Rows are keyed by NAME, so of several rows with one name only the
    // last is kept.
    auto rows = nlohmann::json::parse(runPython(R"PY(
import sys, csv, json
text = open(sys.stdin.read(), encoding='utf-8-sig', newline='').read()
rows = list(csv.DictReader(text.splitlines(True)))
print(json.dumps({r.get('NAME'): r.get('GEOMETRY', '') for r in rows}))
)PY",
                                                csvOut),
                                      nullptr, false);
    ASSERT_FALSE(rows.is_discarded()) << readFile(csvOut);
    for (const char* name : {"Gate", "Opera", "Planned line"})
        EXPECT_TRUE(rows.contains(name)) << name << "\n" << readFile(csvOut);
    // The guard matters: asking for a missing key would insert a null, and get<std::string> throws
    // on null.
    if (rows.contains("Gate"))
        EXPECT_NE(rows["Gate"].get<std::string>().find("POINT"), std::string::npos) << rows.dump();
}

} // namespace
