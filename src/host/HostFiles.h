#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/KSError.h"

// The window host's handling of what arrives from outside the program:
// files handed over to open and links the program asks the desktop to open.
namespace platform::host {

// The folder files opened from outside are copied into: "Documents/Inbox".
std::string inboxFolder();

// Copies the file into the inbox under its own name (made unique when the
// name is taken; bytes of the name that are not UTF-8 become U+FFFD),
// whole or not at all, and answers the copy's file URL. The original is
// never touched: whoever takes the copy may delete it.
//
// The file comes from outside and may be anything by the time it is read:
// it is opened once, without waiting (a FIFO or a device swapped in for it
// never hangs the caller), taken only when that open file is a regular
// file, and copied from it, and only when the inbox's disk holds it with a
// margin to spare beside what the copies running at the same time still
// write (else the message says what it needs and what is left). Still, it
// may be large: call it off the main thread.
// The copy stops (ECANCELED) once `cancelled` answers true.
std::optional<std::string> copyIntoInbox(const std::string& path, KSError* error,
                                         const std::function<bool()>& cancelled = {});

// Files copied into the inbox: each original path with its copy's URL, and
// why the others could not be copied (a person's sentence each).
struct InboxCopies {
    std::vector<std::pair<std::string, std::string>> copies;
    std::vector<std::string> failures;
};
// copyIntoInbox for each file in turn, until `cancelled` answers true.
InboxCopies copyFilesIntoInbox(const std::vector<std::string>& paths,
                               const std::function<bool()>& cancelled = {});

// Removes the half copies in the inbox of processes that have ended (a
// program killed while it copied a file in leaves one for good); those of
// a running process stay. Answers how many went.
size_t removeLeftoverInboxCopies();

// Only links of these schemes leave the program: "http", "https", "mailto"
// and "file" (any letter case), and only without control characters or
// blanks, which no well-formed link holds.
bool isOpenableURL(const std::string& url);

} // namespace platform::host
