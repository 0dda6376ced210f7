/*
 * Runs a Python program for tests that check their results against Python's: program and input go
 * into files in the test home, and what the program prints is returned.
 */
#include "TextTestSupport.h"

#include <fstream>

#include "support/TestHome.h"

namespace tervio::test {

std::string runPython(const std::string& program, const std::string& input) {
    std::string dir = testHome();
    std::string programPath = dir + "/program.py";
    std::string inputPath = dir + "/input.bin";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // python3 starts.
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
    // Stays empty if the pipe can't be opened.
    return out;
}

} // namespace tervio::test
