#pragma once

#include <string>

namespace tervio::test {

// The fresh home folder (TERVIO_HOME) of the running test; removed after it.
std::string testHome();

// A file of the tests' source folder, named relative to it
// ("store/upgrade/fixtures/v2_0_9.sql"). Tests find their fixtures through
// it, never through __FILE__: nothing compiled holds the clone's own folder,
// so a clone elsewhere shares the compiler cache. The folder comes from
// TERVIO_TEST_SOURCE_DIR, which CTest (or, run by hand, the test main) sets.
std::string testSourcePath(const std::string& relative);

// Reads a whole file as text ("" when it cannot be read).
std::string readFile(const std::string& path);

// Writes the bytes as the whole file, its parent folders made first;
// answers the path.
std::string writeFileMakingFolders(const std::string& path, const std::string& content);

struct CommandResult {
    int status = -1; // exit status; -1 when the command could not run or was killed
    std::string output;
};

// The text as one shell word (single quotes, a quote inside escaped).
std::string shellQuoted(const std::string& text);

// Runs a shell command, its standard error joined to its output.
CommandResult runCommand(const std::string& command);

// Runs a python3 program with `input` on its standard input (both written to
// files in the test's home first) and answers what it printed on standard
// output. Tests use it to check results against independent implementations.
std::string runPython(const std::string& program, const std::string& input = "");

} // namespace tervio::test
