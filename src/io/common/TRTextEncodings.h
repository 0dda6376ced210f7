#pragma once

#include <memory>
#include <string>

#include "foundation/collections/KSOrderedDictionary.h"
#include "foundation/text/KSStringEncoding.h"

// The text encodings the import and export option screens offer, in their
// fixed order: encoding number (as KSStringEncoding numbers it, and as the
// options carry it) -> display name, shown as it stands. Every number has a
// converter in KSString's table. Built once; the same object on every call,
// read-only afterwards.
using TRTextEncodingTable = KSOrderedDictionary<uint64_t, std::string>;
std::shared_ptr<const TRTextEncodingTable> TRAllTextEncodings();
