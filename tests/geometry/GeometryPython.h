#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "support/TestHome.h"

namespace tervio::test {

// Runs a python3 program with `input` on its standard input and answers
// what it printed ("" when python3 could not be run). The geometry tests
// use it to check results against independent implementations.
inline std::string runGeometryPython(const std::string& program, const std::string& input = "") {
    std::string dir = testHome();
    std::string programPath = dir + "/check.py";
    std::string inputPath = dir + "/check.in";
    std::ofstream(programPath, std::ios::binary) << program;
    std::ofstream(inputPath, std::ios::binary) << input;
    std::string command = "python3 '" + programPath + "' < '" + inputPath + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

} // namespace tervio::test
