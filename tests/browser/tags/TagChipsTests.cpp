// Tag chips over a real tag table: a placemark tagged "c" whose feature
// class carries "a" and "b", among the known tags hill, a, c, lake, b (in
// the table's order). Chips are tapped in a headless window.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/support/BrowserPickerStore.h"
#include "browser/tags/TRTagContainerView.h"
#include "support/WindowSurfaceTest.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;

namespace {

// Writes each report as a short string: "add" for the add chip, "+name" for a selected tag and
// "-name" for a deselected one. The two blocks are kept so that a test can call them later, as the
// screen asking for a name would.
class TcRecorder : public TRTagContainerViewDelegate {
public:
    std::vector<std::string> events;
    ValidationBlock validation;
    CompletionBlock completion;
    void tagViewDidClickAddButtonOnValidationAndCompletion(TRTagContainerView&, ValidationBlock v,
                                                           CompletionBlock c) override {
        events.push_back("add");
        validation = std::move(v);
        completion = std::move(c);
    }
    void tagViewDidSelectTag(TRTagContainerView&, const std::string& tag) override {
        events.push_back("+" + tag);
    }
    void tagViewDidDeselectTag(TRTagContainerView&, const std::string& tag) override {
        events.push_back("-" + tag);
    }
};

class TagChipsTest : public WindowSurfaceTest {
protected:
    void SetUp() override {
        WindowSurfaceTest::SetUp();
        browser_picker_store::build();
        // The order matters: unselected chips follow the tag table, so the expected lists below
        // come from hill, a, c, lake, b. The tagging further down reuses these names and adds
        // none.
        for (const char* name : {"hill", "a", "c", "lake", "b"})
            browser_picker_store::knownTag(name);
        auto cls = browser_picker_store::featureClass("Wells", TRUserCategoryIDUserRoot);
        browser_picker_store::tag(cls, "a");
        browser_picker_store::tag(cls, "b");
        auto place = browser_picker_store::placemark("Old well", TRUserCategoryIDUserRoot);
        browser_picker_store::tag(place, "c");
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            classTags = dao.allTagNamesOfItemID(cls->itemID());
            placeTags = dao.allTagNamesOfItemID(place->itemID());
        });
        recorder = std::make_shared<TcRecorder>();
        container = std::make_shared<TRTagContainerView>(recorder);
        container->setFrame(Rect{0, 100, 390, 300});
        surface->addSubview(container);
    }
    void TearDown() override {
        // The view leaves the window and is released while the store and the window still exist.
        container->removeFromSuperview();
        container.reset();
        browser_picker_store::destroy();
        WindowSurfaceTest::TearDown();
    }

    void showPlace() {
        container->setItemTagsWithFeatureClassTags(placeTags, classTags);
        driver->settle();
    }
    // The chips in order: "*" marks a feature-class mark, "+" the add chip,
    // "-" an unselected chip.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& chip : container->chips()) {
            if (chip->isForAdding()) {
                out.push_back("+");
                continue;
            }
            std::string text = chip->title();
            // The star is added before the minus is put in front, so an unselected chip with a
            // mark would read "-a*".
            if (chip->belongsToFeatureClass())
                text += "*";
            if (!chip->isSelected())
                text = "-" + text;
            out.push_back(text);
        }
        return out;
    }
    // The state is needed as well as the title, because a class tag and a known tag can share a
    // name: while editing, "a" is both a selected class chip and an unselected known one. Returns
    // the first match, or null.
    std::shared_ptr<TRTagButton> chip(const std::string& title, bool selected) const {
        for (const auto& c : container->chips())
            if (c->title() == title && c->isSelected() == selected)
                return c;
        return nullptr;
    }
    void tapChip(const std::shared_ptr<TRTagButton>& c) {
        ASSERT_TRUE(c);
        // Settling first gives the chips their final frames. The middle is then converted to
        // window coordinates, which is where the driver taps.
        driver->settle();
        const Rect r = c->convertRectToView(c->bounds(), nullptr);
        driver->tap(platform::Point{r.x + r.width / 2, r.y + r.height / 2});
        driver->settle();
    }

    using Names = std::vector<std::string>;
    Names classTags;
    Names placeTags;
    std::shared_ptr<TcRecorder> recorder;
    std::shared_ptr<TRTagContainerView> container;
};

} // namespace

TEST_F(TagChipsTest, ClassTagsComeFirstAndEditingAddsTheOtherKnownTagsAndTheAddChip) {
    ASSERT_EQ(classTags, (Names{"a", "b"}));
    ASSERT_EQ(placeTags, (Names{"c"}));
    showPlace();
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c"}));
    EXPECT_TRUE(container->hasAnyTags());
    EXPECT_FALSE(chip("a", true)->isEditable());
    EXPECT_TRUE(chip("c", true)->isEditable());

    container->setEditingAnimated(true, true);
    driver->settle();
    // "c" is missing from the known tags because the item already has it. "a" and "b" are still
    // offered, as carrying a tag through the class doesn't count as having it.
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c", "-hill", "-a", "-lake", "-b", "+"}));
    EXPECT_FALSE(chip("a", true)->isEditing()) << "class chips stay fixed";
    EXPECT_TRUE(chip("hill", false)->isEditing());
    tapChip(chip("a", true));
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(shown()[0], "a*");

    container->setEditingAnimated(false, true);
    // Read without settling, though the change is animated: the list of chips is updated at once.
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c"}));

    container->clearTags();
    EXPECT_FALSE(container->hasAnyTags());
    EXPECT_TRUE(shown().empty());
}

TEST_F(TagChipsTest, ATapMovesAChipBetweenTheGroupsAndReportsIt) {
    showPlace();
    tapChip(chip("c", true));
    EXPECT_TRUE(recorder->events.empty()) << "chips ignore taps outside editing";

    container->setEditingAnimated(true, false);
    tapChip(chip("lake", false));
    // A selected chip goes to the end of the item's own tags, after "c". Deselected again it
    // returns to its place in the table, between "a" and "b", and not to the end.
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c", "lake", "-hill", "-a", "-b", "+"}));
    EXPECT_EQ(container->tags(), (Names{"c", "lake"}));
    tapChip(chip("lake", true));
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c", "-hill", "-a", "-lake", "-b", "+"}));
    // An own tag goes to its place among the known ones too.
    tapChip(chip("c", true));
    EXPECT_EQ(shown(), (Names{"a*", "b*", "-hill", "-a", "-c", "-lake", "-b", "+"}));
    EXPECT_EQ(recorder->events, (Names{"+lake", "-lake", "-c"}));
    // tags() gives the item's own tags only, while hasAnyTags() also counts those of the class.
    EXPECT_TRUE(container->tags().empty());
    EXPECT_TRUE(container->hasAnyTags()) << "the class tags are still there";

    container->setEditingAnimated(false, false);
    // The end of editing hides the unselected chips and the add chip. The removal of "c" stays in
    // force.
    EXPECT_EQ(shown(), (Names{"a*", "b*"}));
}

TEST_F(TagChipsTest, ADeselectedNameThatIsNotKnownGoesLastBeforeTheAddChip) {
    // "ghost" was never put into the tag table, but the container takes it as an own tag and shows
    // it in the given order.
    container->setItemTagsWithFeatureClassTags(Names{"ghost", "c"}, classTags);
    container->setEditingAnimated(true, false);
    EXPECT_EQ(shown(), (Names{"a*", "b*", "ghost", "c", "-hill", "-a", "-lake", "-b", "+"}));
    tapChip(chip("ghost", true));
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c", "-hill", "-a", "-lake", "-b", "-ghost", "+"}));
    tapChip(chip("c", true));
    // "c" goes back between "a" and "lake", so the unknown "ghost" remains last before the add
    // chip.
    EXPECT_EQ(shown(), (Names{"a*", "b*", "-hill", "-a", "-c", "-lake", "-b", "-ghost", "+"}));
}

TEST_F(TagChipsTest, TheAddChipValidatesAndAcceptsNames) {
    showPlace();
    container->setEditingAnimated(true, false);
    tapChip(container->addButton());
    ASSERT_EQ(recorder->events, (Names{"add"}));
    ASSERT_TRUE(recorder->validation && recorder->completion);

    // exists means that the name is among the known tags, and selected that the item itself has
    // it. "a" is therefore known but not selected, although its class chip is showing.
    struct Case {
        const char* name;
        bool exists;
        bool selected;
    } cases[] = {
        {"c", true, true}, {"hill", true, false}, {"a", true, false}, {"pond", false, false}};
    for (const Case& c : cases) {
        bool exists = false;
        bool selected = false;
        recorder->validation(c.name, &exists, &selected);
        EXPECT_EQ(exists, c.exists) << c.name;
        EXPECT_EQ(selected, c.selected) << c.name;
        // One variable serves as both flags and starts as true. For "pond" neither holds, so a
        // block that wrote its results in every case would turn it false. A caller has to start
        // both flags at false, as done above.
        bool kept = true;
        recorder->validation(c.name, &kept, &kept);
        EXPECT_TRUE(kept) << "flags are never cleared: " << c.name;
    }

    const Names before = shown();
    // No name at all, and a name the item already has, both leave the chips as they were.
    recorder->completion(std::nullopt);
    recorder->completion(std::string("c"));
    EXPECT_EQ(shown(), before);

    // An unknown name becomes a new selected chip at the end of the own tags.
    recorder->completion(std::string("pond"));
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c", "pond", "-hill", "-a", "-lake", "-b", "+"}));
    // A known name moves its own chip; the class chip of the same name stays.
    recorder->completion(std::string("hill"));
    recorder->completion(std::string("a"));
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c", "pond", "hill", "a", "-lake", "-b", "+"}));
    EXPECT_EQ(container->tags(), (Names{"c", "pond", "hill", "a"}));

    // The new name stays known: deselected it takes its place at the end of
    // the known names, and it comes back after editing ends and starts.
    tapChip(chip("pond", true));
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c", "hill", "a", "-lake", "-b", "-pond", "+"}));
    container->setEditingAnimated(false, false);
    container->setEditingAnimated(true, false);
    // "pond" survives the round trip although the item no longer has it, so the container
    // remembers the added name beyond one editing session.
    EXPECT_EQ(shown(), (Names{"a*", "b*", "c", "hill", "a", "-lake", "-b", "-pond", "+"}));
}

TEST_F(TagChipsTest, AFeatureClassEditsItsOwnTagsWithMarks) {
    // Here the class is the thing being edited, so its chips can be tapped, unlike the class chips
    // shown on an item.
    container->setFeatureClassTags(classTags);
    container->setEditingAnimated(true, false);
    // "a" and "b" are not offered a second time, since here they are the edited tags themselves.
    EXPECT_EQ(shown(), (Names{"a*", "b*", "-hill", "-c", "-lake", "+"}));
    tapChip(chip("lake", false));
    tapChip(chip("a", true));
    // The mark follows the group: "lake" gains it on being selected, and "a" loses it on returning
    // to its place between "hill" and "c".
    EXPECT_EQ(shown(), (Names{"b*", "lake*", "-hill", "-a", "-c", "+"}));
    container->setEditingAnimated(false, false);
    EXPECT_EQ(shown(), (Names{"b*", "lake*"}));

    // Replacing the class tags of an item keeps its own chips.
    showPlace();
    // showPlace has put the container back to showing an item, so only the marked chips "a" and
    // "b" give way to "lake".
    container->updateItemFeatureClassTags(Names{"lake"});
    EXPECT_EQ(shown(), (Names{"lake*", "c"}));
    EXPECT_EQ(container->tags(), (Names{"c"}));
}

TEST_F(TagChipsTest, ChipSizesAndLayout) {
    const std::string wide(80, 'W');
    // The same long title is used as class tag and own tag, so the two chips differ in width only
    // by what the mark adds.
    container->setItemTagsWithFeatureClassTags(Names{wide, "c"}, Names{wide});
    container->setEditingAnimated(true, false);
    driver->settle();
    // Class chips come first, so this lookup finds the marked one. The own chip of the same title
    // needs the loop below.
    auto marked = chip(wide, true);
    ASSERT_TRUE(marked && marked->belongsToFeatureClass());
    std::shared_ptr<TRTagButton> own;
    for (const auto& c : container->chips())
        if (c->title() == wide && !c->belongsToFeatureClass())
            own = c;
    ASSERT_TRUE(own);
    // The title is wider than a chip may be, so the width stops at 268 and the text is cut at its
    // end.
    EXPECT_EQ(own->frame().width, 268);
    EXPECT_EQ(own->titleLabel()->lineBreakMode(), platform::LineBreakMode::TruncateTail);
    const double mark = marked->featureClassIconView()->bounds().width;
    // The mark widens the chip beyond that limit by its own width and 9 points. A mark 12 points
    // wide would give 268 + 12 + 9 = 289.
    EXPECT_EQ(marked->frame().width, 268 + mark + 9);
    EXPECT_EQ(marked->featureClassIconView()->frame().maxX(), marked->bounds().width - 9);
    EXPECT_EQ(container->addButton()->frame().width, 40);
    EXPECT_EQ(container->addButton()->editingButton()->frame(), (Rect{5, 2, 30, 30}));

    // Flowed in rows inside the margins, 5 points apart.
    const auto chips = container->chips();
    EXPECT_EQ(chips[0]->frame().x, 10);
    EXPECT_EQ(chips[0]->frame().y, 8);
    // The container is 390 wide with a margin of 10 on each side, so no chip may reach past 380.
    for (const auto& c : chips)
        EXPECT_LE(c->frame().maxX(), 390 - 10) << c->title();
    const auto& scheme = TRUIResourceManager::currentScheme();
    EXPECT_EQ(chip("c", true)->titleLabel()->textColor(), scheme.commonTitleColor());
    EXPECT_EQ(chip("hill", false)->titleLabel()->textColor(), scheme.commonTextLightColor());
}

TEST_F(TagChipsTest, ATouchShowsTheOtherStateUntilItEndsOrIsCancelled) {
    showPlace();
    container->setEditingAnimated(true, false);
    driver->settle();
    const auto& scheme = TRUIResourceManager::currentScheme();
    auto hill = chip("hill", false);
    ASSERT_TRUE(hill);
    const Rect r = hill->convertRectToView(hill->bounds(), nullptr);
    // The finger stays down until it is cancelled below, so the color can be checked in the middle
    // of a touch.
    const uint64_t finger = driver->touchDown(platform::Point{r.x + 10, r.y + r.height / 2});
    EXPECT_EQ(hill->titleLabel()->textColor(), scheme.commonTitleColor());
    // A cancelled touch restores the color and toggles nothing: the chip stays unselected and the
    // delegate hears nothing.
    driver->touchCancel(finger);
    EXPECT_EQ(hill->titleLabel()->textColor(), scheme.commonTextLightColor());
    EXPECT_FALSE(hill->isSelected());
    EXPECT_TRUE(recorder->events.empty());
}
