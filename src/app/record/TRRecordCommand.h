#pragma once

#include <optional>
#include <string>
#include <vector>

// What "tervio --record" is asked to record from: a gpsd daemon or a log
// replayed at a multiple of its own pace.
struct TRRecordOptions {
    std::string gpsdHost;
    std::string gpsdPort;
    std::optional<std::string> replayPath;
    double speed = 1;
    bool showHelp = false;

    bool usesGPSD() const { return !gpsdPort.empty(); }
};

// Reads the arguments after "--record": "--gpsd HOST:PORT" (an IPv6 host in
// brackets) or "--replay FILE" with an optional "--speed N", and "--help";
// each also as "--name=value". NO with a message naming the argument that
// cannot be taken.
bool TRRecordParseArguments(const std::vector<std::string>& arguments, TRRecordOptions* options,
                            std::string* message);

// The text "--record --help" prints.
std::string TRRecordUsage();

// Records a track without screens until SIGINT or SIGTERM, then saves it
// into the root category. At the start a track left by an interrupted run
// is restored from the recovery store and saved first, once: a run ended
// between that save and the emptying of the store finds the saved item at
// the next start. Every point is printed ("Stored point N: latitude
// longitude time") once its row is committed to the recovery store; a point
// the store could not take is told of on the standard error. A recorder
// on a home folder another program holds (the window, a server, the map or
// a second recorder) is refused at the start, before it touches the home.
// Answers the program's exit status. SIGINT and SIGTERM must already be
// blocked in the calling thread.
int TRRecordCommandMain(const std::vector<std::string>& arguments);
