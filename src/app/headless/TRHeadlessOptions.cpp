/*
 * Turns the words after the program's name into a TRHeadlessOptions, and works out from such
 * options which ports to try and which URL to show. Parsing is one pass that sorts words into
 * links, files, flags and options with a value; the location options are set aside and go through
 * the record command's own parser once the pass is over. The first word that cannot be taken ends
 * the parse with a message. The port list and the URL are computed from their parameters alone,
 * with no shared state.
 */
#include "app/headless/TRHeadlessOptions.h"
#include "app/options/TRCommandLineOption.h"

#include <charconv>
#include <filesystem>

#include "foundation/text/KSURLExtension.h"
#include "platform/Format.h"

namespace {

// A decimal port 0-65535, nothing else.
std::optional<uint16_t> headlessPortFromText(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no sign, blank or "0x" for an unsigned value, and reports a number too big
    // for it as a failure. "80x" parses as 80 but stops before the end, and "70000" parses whole
    // but exceeds the range; both are refused.
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || stop != end || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

} // namespace

bool TRHeadlessParseArguments(const std::vector<std::string>& arguments, TRHeadlessOptions* options,
                              std::string* message) {
    // Filled here and copied out only at the very end, so a failed parse leaves the caller's
    // options as they were.
    TRHeadlessOptions parsed;
    bool onlyPaths = false;
    // The location options, read as "--record" reads them.
    std::vector<std::string> locationArguments;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        // An empty word comes in here too and is refused below, since it names no file. After "--"
        // a word such as "-x.gpx" is taken as a path, while links are still recognised.
        if (onlyPaths || name.empty() || name[0] != '-') {
            if (name.rfind("trps:", 0) == 0) {
                parsed.openLinks.push_back(name);
                continue;
            }
            // The desktop hands files over as file URLs.
            if (KSURL::isFileURL(name))
                name = KSURL::path(name);
            // A word that names no file is a mistyped command, not a file.
            std::error_code ec;
            // With the error code a path that cannot be examined counts as no file instead of
            // throwing. Folders are refused as well.
            if (!std::filesystem::is_regular_file(name, ec)) {
                *message = KSFormat("unknown argument %@ (neither an option nor a file)", name);
                return false;
            }
            parsed.openPaths.push_back(name);
            continue;
        }
        if (name == "--") {
            onlyPaths = true;
            continue;
        }
        std::string value;
        // The reader gets the index by address so that it can step over a value standing in the
        // next word. It also sets the name, so the comparisons below see "--port" for "--port=80".
        const TRCommandLineRead read =
            TRCommandLineReadOption(arguments, &i,
                                    {{"--help", &parsed.showHelp},
                                     {"-h", &parsed.showHelp},
                                     {"--headless", &parsed.headless}},
                                    {"--address", "--port", "--file-port", "--dump-tree", "--gpsd",
                                     "--replay", "--speed", "--from"},
                                    &name, &value, message);
        if (read == TRCommandLineRead::Failed)
            return false;
        if (read == TRCommandLineRead::Flag)
            continue;
        // Either spelling is passed on as one word, "--speed 4" as "--speed=4". Checking waits
        // until the loop ends because these options depend on each other and may come in any
        // order.
        if (name == "--gpsd" || name == "--replay" || name == "--speed") {
            locationArguments.push_back(name + "=" + value);
            continue;
        }
        if (name == "--dump-tree") {
            if (value.empty()) {
                *message = "--dump-tree needs a file";
                return false;
            }
            parsed.dumpTreePath = value;
            continue;
        }
        if (name == "--from") {
            if (value.empty()) {
                *message = "--from needs the sending program's id";
                return false;
            }
            parsed.sourceApplication = value;
            continue;
        }
        if (name == "--address") {
            if (value.empty()) {
                *message = "--address needs an address";
                return false;
            }
            parsed.address = value;
            continue;
        }
        // Only "--port" and "--file-port" get this far. An option added to the value list above
        // needs its own branch before this line, or its value would be read as the file share's
        // port.
        std::optional<uint16_t> port = headlessPortFromText(value);
        if (!port) {
            *message = KSFormat("%@ takes a port number 0-65535, not %@", name, value);
            return false;
        }
        (name == "--port" ? parsed.itemPort : parsed.filePort) = port;
    }
    if (!locationArguments.empty()) {
        TRRecordOptions location;
        if (!TRRecordParseArguments(locationArguments, &location, message)) {
            // That parser words this message for "--record", which the user never typed. The match
            // relies on the exact start of its text; its other messages pass through unchanged.
            if (message->rfind("--record needs", 0) == 0)
                *message = "the window's position needs either --gpsd HOST:PORT or --replay FILE";
            return false;
        }
        parsed.location = location;
    }
    *options = parsed;
    return true;
}

// The defaults are written out by hand here, so they must be changed together with
// TRHeadlessPortsToTry and the address in TRHeadlessOptions.
std::string TRHeadlessUsage() {
    return "Usage: tervio [--address A] [--port N] [--file-port M]\n"
           "              [--headless] [--dump-tree FILE]\n"
           "              [--gpsd HOST:PORT | --replay FILE [--speed N]]\n"
           "              [--from ID] [FILE... | trps:LINK...]\n"
           "\n"
           "Shows the program's window when a display is there, and serves the\n"
           "item share and the file share to a browser until the window closes,\n"
           "Ctrl-C (SIGINT) or SIGTERM. The data lives under $TERVIO_HOME\n"
           "(default ~/.local/share/tervio). Files named are copied into the\n"
           "inbox and opened, links of the trps: scheme followed; when the\n"
           "program already runs on the desktop, both are handed to it.\n"
           "\n"
           "  --address A     listen on address A (default 127.0.0.1: this machine\n"
           "                  only; 0.0.0.0: every network, without a password)\n"
           "  --port N        the item share's port (0: any free; default the first\n"
           "                  free of 80, 8888, 8889, where 80 is tried as root only,\n"
           "                  else one the system gives; the URL printed names it)\n"
           "  --file-port M   the file share's port (0: any free; default as above)\n"
           "  --headless      no window, even when a display is there\n"
           "  --dump-tree F   write the window's view tree to F on exit\n"
           "  --gpsd HOST:PORT  the window's position from a gpsd daemon\n"
           "  --replay FILE   the window's position from a GPX or NMEA log\n"
           "  --speed N       replay N times faster than the log's own pace (1)\n"
           "  --from ID       the id of the program handing the files over\n"
           "  --help          this text\n";
}

// A port asked for is the only candidate, with nothing to fall back on. In the other lists 0 has
// to stay last, as it stands for any free port.
std::vector<uint16_t> TRHeadlessPortsToTry(const std::optional<uint16_t>& asked, bool isRoot) {
    if (asked)
        return {*asked};
    // Last a port the system gives: another program on the usual ones (a
    // notebook server on 8888) must not keep a share from starting.
    if (isRoot)
        return {80, 8888, 8889, 0};
    return {8888, 8889, 0};
}

std::string TRHeadlessShareURL(const std::string& address, uint16_t port) {
    std::string host = address;
    if (host == "0.0.0.0" || host.empty())
        host = "127.0.0.1";
    else if (host == "::" || host == "[::]")
        host = "[::1]";
    else if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    return KSFormat("http://%@:%u/", host, static_cast<unsigned>(port));
}
