#pragma once

#include <cstdint>

// What a text input screen edits; the multi-line editor colours types 2 to 5.
enum TRInputContentType : int32_t {
    TRInputContentTypePlain = 0,
    TRInputContentTypeCoordinate = 1,
    TRInputContentTypeExpression = 2,
    TRInputContentTypeURL = 3,
    TRInputContentTypeJavaScript = 4,
    TRInputContentTypeLua = 5,
};
