#pragma once

#include <string_view>

// Regular-expression searches of the condition grammar (ICU syntax, no
// options, not anchored). Patterns come from users and run on render
// threads, so each search has a time limit and a search that runs out of
// time answers false; compiled patterns are cached for all threads.
bool DTExpressionTextMatches(std::string_view text, std::string_view pattern);
// The same after every "?" and "？" of the pattern became ".*".
bool DTExpressionTextLikes(std::string_view text, std::string_view pattern);
