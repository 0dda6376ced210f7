#pragma once

#include <functional>
#include <string>

namespace platform {

// One line to the system console (standard error). Lines from different
// threads never mix.
void consoleWriteLine(const std::string& line);

// Tests catch console lines with a sink of their own; an empty function
// restores standard error.
void setConsoleSink(std::function<void(const std::string&)> sink);

} // namespace platform
