#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TRChooseIconViewController;
class TRInputTextWithOptionsViewController;
class TRItem;

// Ready-made input screens that the style editor, the detail screen and the
// main screen share. Which of them an item allows is
// TRStyleEditingModeOfItem (detail/model/TRStyleSupportInfo.h).

// The icon chooser for one item: its content or media thumbnail and, for
// annotations, the default icon come first. `onChanged` gets the chosen id
// only when it differs from the item's present one; a media thumbnail made
// for this choice is stored first and its new id handed on. Writing the id
// is the caller's task.
std::shared_ptr<TRChooseIconViewController>
TRItemStyleChooseIconViewControllerForItem(const std::shared_ptr<TRItem>& item,
                                           std::function<void(uint64_t iconID)> onChanged);

// The text-scale input: one suggestion per map zoom level, 0.125 at level
// 20 doubling down to 32768 at level 2 (1 at level 17). A text that is not
// a number above 0 is refused, since a scale of 0 hides the label.
std::shared_ptr<TRInputTextWithOptionsViewController>
TRItemStyleInputViewControllerForTextScale(const std::string& title,
                                           const std::optional<std::string>& subTitle,
                                           float initValue,
                                           std::function<void(float scale)> completion);
