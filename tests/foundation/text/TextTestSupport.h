#pragma once

#include <cstdio>
#include <string>

namespace tervio::test {

// Runs a Python 3 program with the input on its standard input (written to a
// file first) and answers what it printed.
std::string runPython(const std::string& program, const std::string& input);

} // namespace tervio::test
