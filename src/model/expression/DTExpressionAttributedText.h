#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/text/KSStringCore.h"

// The syntax-coloured copy of an expression text that the expression editors
// show: the text plus runs of attributes over UTF-16 ranges. Runs are kept
// in the order they were applied; a later run wins where runs overlap.
struct DTTextColor {
    double red = 0; // 0...1
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const DTTextColor&) const = default;
};

// A font by name; an empty name stands for the system font.
struct DTTextFont {
    std::string name;
    double size = 0;
    bool operator==(const DTTextFont&) const = default;
};

struct DTTextAttributes {
    std::optional<DTTextFont> font;
    std::optional<DTTextColor> color;
    bool operator==(const DTTextAttributes&) const = default;
};

struct DTAttributedRun {
    KSRange range;
    DTTextAttributes attributes;
};

struct DTAttributedString {
    std::string string;
    std::vector<DTAttributedRun> runs;

    // The attributes in effect at a UTF-16 index: each one from the last
    // run covering the index that sets it.
    DTTextAttributes attributesAtIndex(uint64_t index) const;
};

// Whether the machine has a font of that family or PostScript name.
bool DTTextFontIsAvailable(const std::string& name);
