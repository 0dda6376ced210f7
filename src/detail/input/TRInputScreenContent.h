#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/expression/DTExpressionAttributedText.h"
#include "ui/Label.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "ui/View.h"

// What the value editors build alike in code: a scrolling content view
// holding one container, their one-line fields and description labels,
// texts of the string table, the untitled message alert, and the colouring
// of an expression as a field shows it.
namespace TRInputScreenContent {

constexpr double kSideMargin = 10;
constexpr double kFieldHeight = 44;

std::string localized(const std::string& key);

// A vertical scroll view with the container at its origin.
std::shared_ptr<platform::ScrollView>
scrollViewHolding(const std::shared_ptr<platform::View>& inner);
// White field with a rounded border, the scheme's big font, smart quotes
// and dashes off.
std::shared_ptr<platform::TextField> makeInputField();
// Several lines in the scheme's footer colour and small font.
std::shared_ptr<platform::Label> makeDescriptionLabel(const std::optional<std::string>& text);
// A label over a control, in the scheme's cell header colour.
std::shared_ptr<platform::Label> makeHeaderLabel(const std::string& text);

// The untitled one-button alert of a completion's message; the block runs
// when it closes (may be empty).
void showMessageAlert(const std::string& message, std::function<void()> closed);

// The styled text as runs cut where the attributes change (later runs win
// where they overlap); fonts by name, else the system font of the size.
platform::AttributedText attributedTextOfStyledString(const DTAttributedString& styled);

} // namespace TRInputScreenContent
