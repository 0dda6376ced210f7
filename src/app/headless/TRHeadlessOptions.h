#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/record/TRRecordCommand.h"

// What the command line of the headless program asks for.
struct TRHeadlessOptions {
    // The address both shares listen on.
    std::string address = "127.0.0.1";
    // A port asked for each share (0: any free); nil: the usual ports.
    std::optional<uint16_t> itemPort;
    std::optional<uint16_t> filePort;
    bool showHelp = false;
    // No window even when a display is there.
    bool headless = false;
    // Where the window's tree is dumped on exit (empty: nowhere).
    std::string dumpTreePath;
    // Files named on the command line, handed to the program to open.
    std::vector<std::string> openPaths;
    // Links of the program's own scheme ("trps:...") named on the command
    // line, handed over as they are.
    std::vector<std::string> openLinks;
    // "--from ID": the id of the program that handed the files and links
    // over; nil when not given.
    std::optional<std::string> sourceApplication;
    // Where the window's position comes from, as "--record" takes it
    // ("--gpsd HOST:PORT", "--replay FILE [--speed N]"); nil: location
    // services are off.
    std::optional<TRRecordOptions> location;
};

// Reads the arguments after the program's name: "--address A", "--port N",
// "--file-port M", "--dump-tree FILE", "--gpsd HOST:PORT", "--replay FILE",
// "--speed N", "--from ID" (each also as "--name=value"),
// "--headless", "--help", "trps:" links and paths of existing files to open
// (anything not starting with "-", or everything after "--"). NO with a message naming the first
// argument that cannot be taken.
bool TRHeadlessParseArguments(const std::vector<std::string>& arguments, TRHeadlessOptions* options,
                              std::string* message);

// The text "--help" prints.
std::string TRHeadlessUsage();

// The ports a share tries in turn: the one asked for, else 80, 8888 and
// 8889, without 80 for a user who may not listen there (not root), and
// then any free port (0).
std::vector<uint16_t> TRHeadlessPortsToTry(const std::optional<uint16_t>& asked, bool isRoot);

// The address of a share as a browser on this machine opens it: a wildcard
// address (every interface) becomes the loopback one; an IPv6 address is
// bracketed.
std::string TRHeadlessShareURL(const std::string& address, uint16_t port);
