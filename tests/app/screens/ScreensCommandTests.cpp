#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestHome.h"

using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

// The gallery's command line: asked for help it prints the usage on standard
// output and ends with status 0; a wrong command line gets the usage on
// standard error and status 2.
TEST(ScreensCommand, HelpAnswersTheUsageAndWrongCommandLinesAreRefused) {
    const char* program = std::getenv("TERVIO_TEST_PROGRAM");
    ASSERT_TRUE(program);
    std::string screens =
        shellQuoted((std::filesystem::path(program).parent_path() / "tervio-screens").string());
    struct Case {
        const char* args;
        int status;
        bool asked; // the usage on standard output, nothing on standard error
    };
    // The program starts slowly under the sanitizers: two runs only.
    const Case cases[] = {{"menus --help", 0, true}, {"--bogus", 2, false}};
    std::string out = testHome() + "/screens.out";
    std::string err = testHome() + "/screens.err";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto run = runCommand(screens + " " + c.args + " >" + shellQuoted(out) + " 2>" +
                              shellQuoted(err) + "; exit $?");
        EXPECT_EQ(run.status, c.status);
        std::string usage = readFile(c.asked ? out : err);
        EXPECT_EQ(usage.rfind("usage: tervio-screens NAME... --out DIR\n", 0), 0u) << usage;
        EXPECT_NE(usage.find("tervio-screens --help"), std::string::npos);
        EXPECT_EQ(readFile(c.asked ? err : out), "");
    }
}
