#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A later start on a home that a running program holds hands its files and
// links to that program through a Unix-domain socket in the home, which
// needs no session bus and reaches only the program of this home.
//
// The exchange, one line each way:
// - the later start sends its request (TRHandOverRequest::toLine);
// - the running program, once its main loop has taken the request up,
//   sends "?"; the later start confirms with "go" only while it still
//   waits, so a request whose sender gave up is never acted on;
// - the running program answers with a JSON object (TRHandOverAnswer):
//   whether everything was handed over, and why not.
// A program that is stopping, or that cannot read the request, sends the
// answer at once in place of "?".
//
// The running program serves each connection on a thread of its own, so
// one slow or silent sender never delays another, and its main thread
// never waits on a socket or a handed file: the files are copied off it,
// and the main loop only opens the copies.

struct TRHandOverRequest {
    // Absolute paths of files to open, as their bytes (a name need not be
    // UTF-8).
    std::vector<std::string> paths;
    std::vector<std::string> links;
    std::optional<std::string> sourceApplication;

    // The request's line, without its end: the word "hand-over/2", then
    // one word per value, "from=" the source application, "path=" a path,
    // "link=" a link, each value percent-encoded (every byte but the
    // letters, digits and "-._~/:" as "%XX"), so a path crosses as its
    // bytes and no value holds a blank or a line end.
    std::string toLine() const;
    // Nil, with the reason, for anything else: an unknown word, a value
    // that is not percent-encoded, more than kTRHandOverEntryLimit paths
    // and links, a path that is not absolute, and any value holding a NUL.
    // Links and the source application are texts: bytes that are not UTF-8
    // read as U+FFFD.
    static std::optional<TRHandOverRequest> fromLine(std::string_view line, std::string* why);
    bool operator==(const TRHandOverRequest&) const = default;
};

struct TRHandOverAnswer {
    bool handed = false;
    // Why not, as a person reads it; empty when handed.
    std::string message;

    std::string toJSON() const;
    static std::optional<TRHandOverAnswer> fromJSON(std::string_view text);
};

// A request's files once they are in the running program: copies it owns
// (file URLs), and why the others could not be copied (a person's
// sentence each, naming the file).
struct TRHandOverReceived {
    // Each original path with its copy's file URL.
    std::vector<std::pair<std::string, std::string>> copies;
    std::vector<std::string> failures;
};

// The running program's end.
struct TRHandOverHandler {
    // Off the main thread: copies the request's files. Ends early once
    // `stopping` answers true; whatever it answers then is thrown away.
    std::function<TRHandOverReceived(const TRHandOverRequest& request,
                                     const std::function<bool()>& stopping)>
        receive;
    // On the main thread: opens the copies and the links; answers what the
    // later start is told. Copies it does not keep it removes.
    std::function<TRHandOverAnswer(const TRHandOverRequest& request,
                                   const TRHandOverReceived& received)>
        open;
};

// "<home>/tervio.socket".
std::string TRHandOverSocketPath();

// Starts listening on the home's socket, replacing one a dead program left
// (only the holder of the home lock may call it). Answers false with the
// reason when the socket cannot be made.
bool TRHandOverStartListening(TRHandOverHandler handler, std::string* failure);

// From here on nothing more is taken: every request waiting or arriving is
// answered that it was not taken, copies not yet opened are removed. Safe
// from any thread, and more than once.
void TRHandOverStopTaking();

// Waits at most `seconds` until every request being served has been
// answered (after TRHandOverStopTaking that is at once), so no sender is
// left without an answer by the program's end.
void TRHandOverAwaitAnswers(double seconds);

// The later start's end: hands the request over and waits at most
// `waitSeconds` for the running program to take it up; answers what it
// answered, or why nothing was handed over.
TRHandOverAnswer TRHandOverToRunningProgram(const TRHandOverRequest& request, double waitSeconds);

// How long a later start waits for the running program to take its request.
inline constexpr double kTRHandOverWaitSeconds = 10;
// At most this many paths and links in one request: far more than a
// person's command line names, and what one request may cost the running
// program stays small.
inline constexpr size_t kTRHandOverEntryLimit = 4096;
// The longest request line: a command line's worth of arguments (2 MiB on
// Linux by default), percent-encoded.
inline constexpr size_t kTRHandOverLineLimit = 3 * 2 * 1024 * 1024 + 4096;
// How many requests the running program serves at once; more wait in the
// socket's queue until one is answered.
inline constexpr int kTRHandOverConnectionLimit = 16;
