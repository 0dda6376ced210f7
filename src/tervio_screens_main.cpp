// Draws named screens of the view layer headless into PNG files, for
// people to look at: tervio-screens NAME... --out DIR (--list names them,
// --help shows the usage).
#include <cstdio>
#include <string>
#include <vector>

#include "app/screens/TRScreenGallery.h"
#include "platform/Format.h"

namespace {

void screensPrint(std::FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
}

void screensPrintUsage(std::FILE* stream) {
    screensPrint(stream, "usage: tervio-screens NAME... --out DIR");
    screensPrint(stream, "       tervio-screens --list");
    screensPrint(stream, "       tervio-screens --help");
}

// A wrong command line: the usage on standard error, status 2.
int screensUsage() {
    screensPrintUsage(stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Asked for: the usage is the answer, on standard output.
            screensPrintUsage(stdout);
            return 0;
        }
        if (arg == "--list") {
            for (const auto& name : TRScreenGallery::screenNames())
                screensPrint(stdout, name);
            return 0;
        }
        if (arg == "--out") {
            if (i + 1 >= argc)
                return screensUsage();
            out = argv[++i];
            continue;
        }
        if (!arg.empty() && arg[0] == '-')
            return screensUsage();
        names.push_back(arg);
    }
    if (names.empty() || out.empty())
        return screensUsage();
    for (const auto& name : names) {
        if (!TRScreenGallery::hasScreen(name)) {
            screensPrint(stderr, KSFormat("tervio-screens: no screen named \"%@\"", name));
            return 2;
        }
    }
    KSError error;
    if (!TRScreenGallery::renderScreensToFolder(names, out, &error)) {
        screensPrint(stderr, KSFormat("tervio-screens: %@", error.localizedDescription()));
        return 1;
    }
    for (const auto& name : names)
        screensPrint(stdout, out + "/" + name + ".png");
    return 0;
}
