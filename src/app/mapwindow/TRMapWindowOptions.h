#pragma once

#include <string>
#include <vector>

// What "tervio --map" is asked for: the map of the store's items in a
// window, or drawn once into a picture file.
struct TRMapWindowOptions {
    // Points of the window or the picture.
    double width = 800;
    double height = 600;
    // Pixels per point of the picture (the window takes the display's).
    double scale = 2;
    // Where the picture goes; empty: the window.
    std::string snapshotPath;
    // No window even when a display is there.
    bool headless = false;
    bool showHelp = false;
};

// Reads the arguments after "--map": "--snapshot FILE", "--size WxH",
// "--scale N" (each also as "--name=value"), "--headless" and "--help". NO
// with a message naming the argument that cannot be taken.
bool TRMapWindowParseArguments(const std::vector<std::string>& arguments,
                               TRMapWindowOptions* options, std::string* message);

// The text "--map --help" prints.
std::string TRMapWindowUsage();
