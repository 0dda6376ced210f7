/*
 * Checks how a start's words become a TRHeadlessOptions, and the two helpers that work out which
 * ports to try and which URL to show. Most tests are tables: each row is parsed into fresh
 * options, then the fields are compared, or for a refused row the message is searched for the text
 * it must contain. Rows share no parsed state, so they can be added or reordered freely. The tests
 * that open files first write them under the test home, because the parser looks at the disk
 * before it takes a path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/headless/TRHeadlessOptions.h"
#include "support/TestHome.h"

namespace {

// The expected result of one accepted command line. The ports are optional because "not given" and
// 0 are different answers: without "--port" the field stays empty, while "--port 0" must store 0.
struct ArgumentsCase {
    std::vector<std::string> arguments;
    std::string address;
    std::optional<uint16_t> itemPort;
    std::optional<uint16_t> filePort;
    bool help;
};

// Covers the defaults as well as the options: a row without "--address" must still end with
// 127.0.0.1. 65535 is the highest port taken; 65536 is among the refused rows of the next test.
// Asking for help does not stop the reading, so "-h --port 5" gives both the help flag and port 5.
TEST(HeadlessOptions, ArgumentsThatAreTaken) {
    const ArgumentsCase cases[] = {
        {{}, "127.0.0.1", std::nullopt, std::nullopt, false},
        {{"--address", "0.0.0.0"}, "0.0.0.0", std::nullopt, std::nullopt, false},
        {{"--port", "0", "--file-port", "0"}, "127.0.0.1", 0, 0, false},
        {{"--port=8080", "--file-port=65535"}, "127.0.0.1", 8080, 65535, false},
        {{"--address=::1", "--port", "9000"}, "::1", 9000, std::nullopt, false},
        // The last of a repeated option wins.
        {{"--port", "1", "--port", "2"}, "127.0.0.1", 2, std::nullopt, false},
        {{"--help"}, "127.0.0.1", std::nullopt, std::nullopt, true},
        {{"-h", "--port", "5"}, "127.0.0.1", 5, std::nullopt, true},
    };
    for (const ArgumentsCase& c : cases) {
        TRHeadlessOptions options;
        std::string message;
        // A refusal ends the whole test here, so the rows after it are not tried; the message
        // shows which words were refused.
        ASSERT_TRUE(TRHeadlessParseArguments(c.arguments, &options, &message)) << message;
        EXPECT_EQ(c.address, options.address);
        EXPECT_EQ(c.itemPort, options.itemPort);
        EXPECT_EQ(c.filePort, options.filePort);
        EXPECT_EQ(c.help, options.showHelp);
    }
}

TEST(HeadlessOptions, ArgumentsThatAreRefusedLeaveTheOptionsAlone) {
    // Each refusal names what it refused.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--port"}, "--port needs a value"},
        {{"--port", "65536"}, "65536"},
        {{"--port", "-1"}, "-1"},
        {{"--port", "80x"}, "80x"},
        {{"--port", ""}, "--port"},
        {{"--file-port", " 80"}, " 80"},
        {{"--address", ""}, "--address"},
        {{"--address="}, "--address"},
        {{"--verbose"}, "--verbose"},
        {{"serve"}, "serve"},
        {{"--help=yes"}, "--help"},
    };
    for (const auto& [arguments, named] : cases) {
        TRHeadlessOptions options;
        options.address = "kept";
        std::string message;
        EXPECT_FALSE(TRHeadlessParseArguments(arguments, &options, &message)) << arguments[0];
        // Only a part of the message is compared, so its wording may change as long as it still
        // names the refused word or option.
        EXPECT_NE(std::string::npos, message.find(named)) << message;
        EXPECT_EQ("kept", options.address);
    }
}

TEST(HeadlessOptions, WindowOptionsAndFilesToOpen) {
    // Must exist before the parsing: a path with no file behind it is refused, as the missing.gpx
    // row below shows.
    std::string file =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/in/walk.gpx", "<gpx/>");
    std::string dashed =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/in/-x.gpx", "<gpx/>");
    struct Case {
        std::vector<std::string> arguments;
        bool headless;
        std::string dump;
        std::vector<std::string> paths;
    };
    // The row with the same file on both sides of "--port 0" shows that paths may stand between
    // options, keep their order and are not merged when repeated.
    const Case cases[] = {
        {{}, false, "", {}},
        {{"--headless"}, true, "", {}},
        {{"--dump-tree", "/tmp/t.txt"}, false, "/tmp/t.txt", {}},
        {{"--dump-tree=/tmp/u.txt", "--headless"}, true, "/tmp/u.txt", {}},
        {{file, "--port", "0", file}, false, "", {file, file}},
        // After "--" a name starting with "-" is a file too.
        {{"--", dashed}, false, "", {dashed}},
    };
    for (const Case& c : cases) {
        TRHeadlessOptions options;
        std::string message;
        ASSERT_TRUE(TRHeadlessParseArguments(c.arguments, &options, &message)) << message;
        EXPECT_EQ(c.headless, options.headless);
        EXPECT_EQ(c.dump, options.dumpTreePath);
        EXPECT_EQ(c.paths, options.openPaths);
    }
    // In the last row "--" turns "--headless" into a file name, and it is refused because no such
    // file exists in the working directory.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--headless=yes"}, "--headless"},
        {{"--dump-tree"}, "--dump-tree needs a value"},
        {{"--dump-tree="}, "--dump-tree needs a file"},
        {{tervio::test::testHome() + "/in/missing.gpx"}, "missing.gpx"},
        {{tervio::test::testHome() + "/in"}, "/in"}, // a folder is not a file to open
        {{"--", "--headless"}, "--headless"},
    };
    for (const auto& [arguments, named] : refused) {
        TRHeadlessOptions options;
        std::string message;
        EXPECT_FALSE(TRHeadlessParseArguments(arguments, &options, &message)) << arguments[0];
        EXPECT_NE(std::string::npos, message.find(named)) << message;
    }
}

// Links of the program's own scheme are taken as they are, file URLs as
// their files, and "--from" names the sender.
TEST(HeadlessOptions, LinksFileURLsAndTheSender) {
    // The name has a real space on the disk, while the URL below spells it "%20"; the test passes
    // only if the parser decodes the URL before it looks for the file.
    std::string file = tervio::test::writeFileMakingFolders(
        tervio::test::testHome() + "/in/two words.kml", "<kml/>");
    TRHeadlessOptions options;
    std::string message;
    ASSERT_TRUE(
        TRHeadlessParseArguments({"--from", "com.example.notes", "trps://viewat?48.5,7.25",
                                  "file://" + tervio::test::testHome() + "/in/two%20words.kml"},
                                 &options, &message))
        << message;
    EXPECT_EQ(options.sourceApplication, std::optional<std::string>("com.example.notes"));
    EXPECT_EQ(options.openLinks, std::vector<std::string>{"trps://viewat?48.5,7.25"});
    EXPECT_EQ(options.openPaths, std::vector<std::string>{file});

    // Without "--from" the sender stays unset rather than empty, and an empty sender is refused,
    // so a sender that is set always has text.
    TRHeadlessOptions plain;
    ASSERT_TRUE(TRHeadlessParseArguments({}, &plain, &message));
    EXPECT_EQ(plain.sourceApplication, std::nullopt);
    EXPECT_FALSE(TRHeadlessParseArguments({"--from="}, &plain, &message));
    EXPECT_NE(std::string::npos, message.find("--from")) << message;
}

// The window's position source takes the options of "--record"; the
// shares' options beside them stay as they were.
TEST(HeadlessOptions, TheWindowsPositionSource) {
    struct Taken {
        std::vector<std::string> arguments;
        std::string host, port;
        std::optional<std::string> replay;
        double speed;
    };
    // The address is split into host and port, and the brackets around an IPv6 host are dropped:
    // "[::1]:2947" gives "::1" and "2947". Speed is 1 unless given, and "--speed" may come before
    // the "--replay" it belongs to.
    const Taken taken[] = {
        {{"--gpsd", "localhost:2947"}, "localhost", "2947", std::nullopt, 1},
        {{"--gpsd=[::1]:2947", "--port", "0"}, "::1", "2947", std::nullopt, 1},
        {{"--replay", "walk.gpx", "--speed", "20"}, "", "", "walk.gpx", 20},
        {{"--speed=4", "--replay=walk.nmea"}, "", "", "walk.nmea", 4},
    };
    for (const Taken& c : taken) {
        SCOPED_TRACE(c.arguments[0]);
        TRHeadlessOptions options;
        std::string message;
        ASSERT_TRUE(TRHeadlessParseArguments(c.arguments, &options, &message)) << message;
        // Has to hold before the fields are read through location below, which is unset when no
        // position option is given.
        ASSERT_TRUE(options.location);
        EXPECT_EQ(options.location->gpsdHost, c.host);
        EXPECT_EQ(options.location->gpsdPort, c.port);
        EXPECT_EQ(options.location->replayPath, c.replay);
        EXPECT_EQ(options.location->speed, c.speed);
    }
    TRHeadlessOptions none;
    std::string message;
    ASSERT_TRUE(TRHeadlessParseArguments({"--port", "0"}, &none, &message));
    EXPECT_FALSE(none.location);

    // "--speed" alone is refused for want of a source, and with "--gpsd" because it applies to a
    // replay only. Giving both sources is refused too, rather than one winning.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--gpsd", "localhost"}, "--gpsd needs HOST:PORT"},
        {{"--gpsd", "h:1", "--replay", "walk.gpx"}, "either --gpsd HOST:PORT or --replay FILE"},
        {{"--speed", "2"}, "either --gpsd HOST:PORT or --replay FILE"},
        {{"--gpsd", "h:1", "--speed", "2"}, "--speed applies to --replay only"},
        {{"--replay", "walk.gpx", "--speed", "0"}, "--speed needs a positive number"},
    };
    for (const auto& [arguments, named] : refused) {
        TRHeadlessOptions options;
        EXPECT_FALSE(TRHeadlessParseArguments(arguments, &options, &message)) << arguments[0];
        EXPECT_NE(std::string::npos, message.find(named)) << message;
    }
}

// A port that was asked for is the only one tried, with no fallback to another. The flag matters
// only when none was given: it puts 80 in front of 8888, 8889 and 0.
TEST(HeadlessOptions, PortsTriedInTurn) {
    // The usual ports, then one the system gives when they are all taken.
    EXPECT_EQ((std::vector<uint16_t>{80, 8888, 8889, 0}), TRHeadlessPortsToTry(std::nullopt, true));
    EXPECT_EQ((std::vector<uint16_t>{8888, 8889, 0}), TRHeadlessPortsToTry(std::nullopt, false));
    EXPECT_EQ((std::vector<uint16_t>{0}), TRHeadlessPortsToTry(0, false));
    EXPECT_EQ((std::vector<uint16_t>{80}), TRHeadlessPortsToTry(80, false));
}

TEST(HeadlessOptions, URLsABrowserOnThisMachineOpens) {
    const std::pair<std::string, std::string> cases[] = {
        {"127.0.0.1", "http://127.0.0.1:8888/"},
        {"0.0.0.0", "http://127.0.0.1:8888/"},
        {"192.168.1.20", "http://192.168.1.20:8888/"},
        {"::", "http://[::1]:8888/"},
        {"::1", "http://[::1]:8888/"},
        {"localhost", "http://localhost:8888/"},
    };
    for (const auto& [address, url] : cases)
        EXPECT_EQ(url, TRHeadlessShareURL(address, 8888)) << address;
}

} // namespace
