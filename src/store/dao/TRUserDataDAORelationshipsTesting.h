#pragma once

#include <cstdint>
#include <functional>

// Test support only: asked before the value map of a class is read (the
// class's item id); answering true makes that query fail as a refused query
// would. An empty hook turns it off.
void TRSetValueMapQueryFailureForTesting(std::function<bool(uint64_t featureClassID)> hook);
