#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/UIClock.h"

// A window's tree as a test reads it: a file kept current while the program
// runs (rewritten whole, on the UI clock, when its text changed; its time
// touched when it did not) and written last when the program ends. An
// empty path writes nothing.
class TRTreeDumpFile {
public:
    TRTreeDumpFile(std::string path, std::function<std::string()> text);
    ~TRTreeDumpFile();
    TRTreeDumpFile(const TRTreeDumpFile&) = delete;
    TRTreeDumpFile& operator=(const TRTreeDumpFile&) = delete;

    // Looks every 0.05 s from here on (less often when the text takes long
    // to make).
    void start();
    // Stops looking and writes the text as it is now.
    void finish();

private:
    void schedule(double interval);
    // Answers what making the text cost on the UI clock.
    double write();

    std::string path_;
    std::function<std::string()> text_;
    std::shared_ptr<platform::Timer> timer_;
    std::string written_;
    bool hasWritten_ = false;
};
