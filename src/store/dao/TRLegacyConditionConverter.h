#pragma once

#include <optional>
#include <string>

// Conditions of feature sub-classes written before data model 2.6: an optional
// "!", an operator (START, END, HAS, IN, MATCH, >=, >, <=, <, BETWEEN, =, ==)
// and a parenthesised argument list, e.g. !HAS('x') or BETWEEN(1,5).

// YES when `text` has the old condition form; its arguments are not examined.
bool TRIsLegacyCondition(const std::optional<std::string>& text);

// The expression-language text equivalent to `condition` on the property
// named `propertyName`; nothing when `condition` is nothing. A text that does
// not parse as a condition compares the property with the whole text.
std::optional<std::string>
TRExpressionFromLegacyCondition(const std::string& propertyName,
                                const std::optional<std::string>& condition);
