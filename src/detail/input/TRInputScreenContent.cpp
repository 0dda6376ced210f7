/*
 * Supplies the parts that value editors are assembled from: preset views, localized texts, a
 * message alert and the conversion of a styled string for display. Nothing is kept between calls;
 * each maker returns a new view that the caller owns and adds to its own hierarchy. Fonts and most
 * colours are read from the current scheme when a view is made. The styled string conversion walks
 * the text in UTF-16 units and relies on two local helpers for the font and colour of each run.
 */
#include "detail/input/TRInputScreenContent.h"

#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"

namespace {

// Without a font the scheme's big font is used and fallbackSize plays no part. The fallback serves
// fonts whose size is zero or negative: size 0 with fallback 16 gives 16.
platform::Font inputContentFontOf(const std::optional<DTTextFont>& font, double fallbackSize) {
    if (!font)
        return TRUIResourceManager::currentScheme().bigTextFont();
    const double size = font->size > 0 ? font->size : fallbackSize;
    if (auto named = platform::Font::fontWithName(font->name, size))
        return *named;
    // Reached when the lookup by name finds nothing. Comparing with the bold family keeps bold
    // text bold; an unknown name ends as the regular system font at the same size.
    platform::Font system = platform::Font::systemFont(size);
    platform::Font bold = platform::Font::boldSystemFont(size);
    // A family of the program's own set is taken as it is.
    if (font->name == system.family)
        return system;
    if (font->name == bold.family)
        return bold;
    return system;
}

platform::Color inputContentColourOf(const DTTextColor& c) {
    return platform::Color{c.red, c.green, c.blue, c.alpha};
}

} // namespace

namespace TRInputScreenContent {

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<platform::ScrollView>
scrollViewHolding(const std::shared_ptr<platform::View>& inner) {
    auto scroll = std::make_shared<platform::ScrollView>();
    scroll->setBackgroundColor(TRUIResourceManager::currentScheme().commonContentBGColor());
    scroll->setAlwaysBounceVertical(true);
    scroll->setShowsHorizontalScrollIndicator(false);
    // A starting frame only: the region editor's layout pass replaces it with the real width and
    // content height.
    inner->setFrame(platform::Rect{0, 0, 320, 100});
    scroll->addSubview(inner);
    return scroll;
}

std::shared_ptr<platform::TextField> makeInputField() {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto field = std::make_shared<platform::TextField>();
    field->setFont(scheme.bigTextFont());
    field->setBackgroundColor(platform::Color::whiteColor());
    field->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    field->setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
    // Keeps typed hyphens and quotes as they are. Fields made here are parsed as coordinates,
    // where a minus sign or a minute mark must not turn into a typographic character.
    field->traits().smartDashesType = 1;
    field->traits().smartQuotesType = 1;
    return field;
}

std::shared_ptr<platform::Label> makeDescriptionLabel(const std::optional<std::string>& text) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto label = std::make_shared<platform::Label>();
    label->setFont(scheme.smallTextFont());
    label->setTextColor(scheme.cellFooterColor());
    // Zero means no limit on the number of lines, so a long description wraps instead of being
    // cut.
    label->setNumberOfLines(0);
    label->setText(text.value_or(""));
    return label;
}

std::shared_ptr<platform::Label> makeHeaderLabel(const std::string& text) {
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto label = std::make_shared<platform::Label>();
    label->setFont(scheme.normalTextFont());
    label->setTextColor(scheme.cellHeaderColor());
    label->setText(text);
    return label;
}

void showMessageAlert(const std::string& message, std::function<void()> closed) {
    KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
        std::nullopt, message, std::move(closed), nullptr);
}

// Groups neighbouring units with equal attributes into one run. If units 0 and 1 are red and unit
// 2 is blue, the runs are 0 to 2 and 2 to 3, ends excluded. An empty string gives no runs.
platform::AttributedText attributedTextOfStyledString(const DTAttributedString& styled) {
    const std::u16string units = KSString::utf16(styled.string);
    platform::AttributedText text;
    size_t start = 0;
    while (start < units.size()) {
        const DTTextAttributes attributes = styled.attributesAtIndex(start);
        // Starting one past the run's start makes each pass take at least one unit, so the loop
        // ends.
        size_t end = start + 1;
        // A run never ends inside a surrogate pair.
        while (end < units.size() && ((units[end] >= 0xDC00 && units[end] <= 0xDFFF) ||
                                      styled.attributesAtIndex(end) == attributes))
            ++end;
        platform::AttributedTextRun run;
        // The cut is made in UTF-16 because the attributes are looked up by that index; each piece
        // is converted back on its own, which is why a pair must stay whole.
        run.text = KSString::fromUTF16(std::u16string_view(units).substr(start, end - start));
        run.font = inputContentFontOf(attributes.font, 16);
        // Text without a colour leaves the run's colour unset here.
        if (attributes.color)
            run.color = inputContentColourOf(*attributes.color);
        text.runs.push_back(std::move(run));
        start = end;
    }
    return text;
}

} // namespace TRInputScreenContent
