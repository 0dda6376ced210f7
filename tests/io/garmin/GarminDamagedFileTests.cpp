// Damaged Garmin files: each import answers NO in bounded time and memory
// and leaves the store as it was.
#include <gtest/gtest.h>

#include "GarminTestSupport.h"

using namespace tervio::test;

namespace {

// Patches a GDB file: `first` is the offset of its first record (just after
// the creator text of the header).
const char* kGarminPatch = R"PY(
import sys, struct
src, out, how = sys.stdin.read().split('\n')[:3]
data = bytearray(open(src, 'rb').read())
first = data.index(b'MapSource\0') + len(b'MapSource\0')
if how == 'cut':
    data = data[:first + 20]
elif how == 'length':
    struct.pack_into('<i', data, first, -100)
elif how == 'huge-length':
    struct.pack_into('<i', data, first, 0x7ffffff0)
elif how == 'creator':
    at = data.index(b'MapSource\0')
    data[at:at + 9] = b'MapSourcX'
open(out, 'wb').write(bytes(data))
)PY";

class GarminDamagedFile : public GarminTest {};

} // namespace

TEST_F(GarminDamagedFile, EachAnswersNoAndLeavesTheStore) {
    // This intact file has two uses: it is the source that every GDB patch starts from, and the
    // last lines import it as the counter-proof.
    std::string gdb = garminMakeGDB(garminSourceGPX(), 3, "good.gdb");
    // The script reads three lines from stdin: source, output and kind of damage. The kind also
    // names the output file, so each patch gets its own file and the good one stays untouched.
    auto patched = [&](const std::string& how) {
        std::string out = testHome() + "/" + how + ".gdb";
        runPython(kGarminPatch, gdb + "\n" + out + "\n" + how);
        return out;
    };
    // The variant names the file too, so the empty variant writes ".mps", and asking for it twice
    // rewrites the same path.
    auto mps = [&](const std::string& variant) {
        std::string out = testHome() + "/" + variant + ".mps";
        CommandResult made =
            runCommand(KSFormat("python3 %@ %@ 5 %@", shellQuoted(garminMPSWriter()),
                                shellQuoted(out), shellQuoted(variant)));
        EXPECT_EQ(made.status, 0) << made.output;
        return out;
    };
    struct Case {
        const char* cause;
        std::string path;
        bool mpsReader;
    };
    const Case cases[] = {
        {"GDB cut inside a record: truncated", patched("cut"), false},
        {"MPS without \"V\": truncated", mps("no-end"), true},
        {"GDB record length -100: would loop", patched("length"), false},
        {"GDB record length past the end: would allocate", patched("huge-length"), false},
        {"MPS track count 0x7fffffff in a 100-byte record: would allocate", mps("track-count"),
         true},
        {"GDB creator \"MapSourcX\": refused header", patched("creator"), false},
        {"a GDB given to the MPS reader: wrong magic", gdb, true},
        {"an MPS given to the GDB reader: wrong magic", mps(""), false},
    };
    // Taken once, after all input files exist and before the first import, so rows left behind by
    // one case also fail the cases after it.
    std::string before = storeSnapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // The flag picks the reader, not the format of the file; the last two cases cross the two
        // on purpose.
        EXPECT_FALSE(c.mpsReader ? importMPS(c.path) : importGDB(c.path));
        EXPECT_EQ(storeSnapshot(), before);
    }
    // The good files themselves import.
    EXPECT_TRUE(importGDB(gdb));
    // Without these two successes, a reader that refuses everything would pass the loop above.
    EXPECT_TRUE(importMPS(mps("")));
}
