#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A later start on a home that a running program holds hands its files and
// links to that program through a Unix-domain socket in the home, which
// needs no session bus and reaches only the program of this home.
//
// The exchange, one JSON line each way: the later start sends its request;
// the running program, once its main loop takes it up, asks "?"; the later
// start confirms with "go" only while it still waits, so a request whose
// sender gave up is never acted on; the running program answers whether
// everything was handed over, and why not.

struct TRHandOverRequest {
    // Absolute paths of files to open.
    std::vector<std::string> paths;
    std::vector<std::string> links;
    std::optional<std::string> sourceApplication;

    std::string toJSON() const;
    // Nil for anything but an object of string arrays and an optional
    // string.
    static std::optional<TRHandOverRequest> fromJSON(std::string_view text);
    bool operator==(const TRHandOverRequest&) const = default;
};

struct TRHandOverAnswer {
    bool handed = false;
    // Why not, as a person reads it; empty when handed.
    std::string message;

    std::string toJSON() const;
    static std::optional<TRHandOverAnswer> fromJSON(std::string_view text);
};

// The running program's end. Requests are taken on a thread of their own
// and handled on the main queue, one at a time.
using TRHandOverHandler = std::function<TRHandOverAnswer(const TRHandOverRequest&)>;

// "<home>/tervio.socket".
std::string TRHandOverSocketPath();

// Starts listening on the home's socket, replacing one a dead program left
// (only the holder of the home lock may call it). Answers false with the
// reason when the socket cannot be made.
bool TRHandOverStartListening(TRHandOverHandler handler, std::string* failure);

// The later start's end: hands the request over and waits at most
// `waitSeconds` for the running program to take it up; answers what it
// answered, or why nothing was handed over.
TRHandOverAnswer TRHandOverToRunningProgram(const TRHandOverRequest& request, double waitSeconds);

// How long a later start waits for the running program to take its request.
inline constexpr double kTRHandOverWaitSeconds = 10;
