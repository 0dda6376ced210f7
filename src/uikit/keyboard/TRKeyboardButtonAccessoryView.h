#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Button.h"
#include "ui/View.h"

class TRKeyboardButtonAccessoryView;

// Tells the bar which text input its keys type into.
class TRKeyboardButtonAccessoryViewDelegate {
public:
    virtual ~TRKeyboardButtonAccessoryViewDelegate() = default;
    // A text field, a text view or another text-input responder; null when
    // nothing takes the keys now.
    virtual platform::View*
    currentInputViewForAccessoryView(TRKeyboardButtonAccessoryView& view) = 0;
};

// One view of a bar's layout: a key (a button) or, with tag 2 or 3, a
// hairline separator. Keys line up from the left in order; the tag-10 key
// (hide the keyboard) sits at the right edge.
struct TRKeyboardBarItem {
    int64_t tag = 0;
    std::optional<std::string> title;
    double width = 0;
};

// The bar of extra keys on top of the keyboard. Each key acts by its tag:
// 10 hides the keyboard, 11-15 type a coordinate sign, 20 its own title, 21
// the first and last character of its title around the cursor, 101-105 an
// HTML snippet around the cursor.
class TRKeyboardButtonAccessoryView : public platform::View {
public:
    static constexpr double barHeight = 44;

    // The bar of that name ("TRCoordinateInputKBC", "TRExpressionInputKBC",
    // "TRConditionExpressionInputKBC", "TRHTMLInputKBC"), or null for any
    // other name.
    static std::shared_ptr<TRKeyboardButtonAccessoryView>
    viewWithNibNameDelegate(const std::string& name,
                            const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate);
    // The layout of a named bar; none for an unknown name.
    static std::optional<std::vector<TRKeyboardBarItem>> layoutOfNibName(const std::string& name);
    // A bar built from a layout, wired as the named bars are.
    static std::shared_ptr<TRKeyboardButtonAccessoryView>
    viewWithLayoutDelegate(const std::vector<TRKeyboardBarItem>& layout,
                           const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate);

    // Weak: a delegate that is gone leaves the keys plain buttons.
    std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<TRKeyboardButtonAccessoryViewDelegate>& delegate) {
        delegate_ = delegate;
    }

    platform::Size intrinsicContentSize() const override;
    void layoutMarginsDidChange() override;
    void onClickButton(platform::View& sender);
    std::string className() const override { return "TRKeyboardButtonAccessoryView"; }

private:
    void wireSubviews();

    std::weak_ptr<TRKeyboardButtonAccessoryViewDelegate> delegate_;
};
