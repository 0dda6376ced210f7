#pragma once

#include <string>

#include "support/TestHome.h"

namespace tervio::test {

// Runs a python3 program with `input` on its standard input and answers
// what it printed ("" when python3 could not be run). The geometry tests
// use it to check results against independent implementations.
inline std::string runGeometryPython(const std::string& program, const std::string& input = "") {
    return runPython(program, input);
}

} // namespace tervio::test
