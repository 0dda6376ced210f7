#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/KSError.h"

// The window host's handling of what arrives from outside the program:
// files handed over to open and links the program asks the desktop to open.
namespace platform::host {

// The folder files opened from outside are copied into: "Documents/Inbox".
std::string inboxFolder();

// Copies the file into the inbox under its own name (made unique when the
// name is taken), whole or not at all, and answers the copy's file URL. The
// original is never touched: whoever takes the copy may delete it.
std::optional<std::string> copyIntoInbox(const std::string& path, KSError* error);

// Removes the half copies in the inbox of processes that have ended (a
// program killed while it copied a file in leaves one for good); those of
// a running process stay. Answers how many went.
size_t removeLeftoverInboxCopies();

// Only links of these schemes leave the program: "http", "https", "mailto"
// and "file" (any letter case), and only without control characters or
// blanks, which no well-formed link holds.
bool isOpenableURL(const std::string& url);

} // namespace platform::host
