/*
 * Edits the texts and tags of a detail screen through simulated taps and typing, then compares the
 * item in memory, the views and a fresh read from the store. A text is committed when its field
 * gives up the focus, so the tests type, finish and only then look at the store. Post counters are
 * made after the setup writes, so that they count what the screen itself causes. Most items are
 * written at once, a feature class keeps its changes in memory until Done, and a refused write has
 * to put the old values back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/tags/TRTagContainerView.h"
#include "detail/editors/TRNoteView.h"
#include "detail/editors/TRTextContentCellContentView.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/rows/DetailRowsTestSupport.h"
#include "foundation/image/KSImage.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/NotificationCenter.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/TextView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

// Title, notes, text-overlay text and tags of the detail screen as a person
// edits them: typed into the views of a screen in a window, over a real
// store made in the test.

namespace {

using detail_rows_test::DetailRowsScreenTest;
using detail_rows_test::EditPostCounter;

// The ID of the Save button in the footer of the tag input. It has to match the one that screen
// uses, or enterTag finds no button and fails.
constexpr int64_t kTextRowsSaveTool = 71;

// Expected alert texts come from the program's own string table, so the tests do not depend on the
// language they run in.
std::string textRowsLocalized(const std::string& key) {
    return TRDetailLocalizedString(key);
}

// Posts of "com.kesora.tervio.tag.add" with their tag names.
class TagPostRecorder {
public:
    // The recorder registers itself as the owner, which lets the destructor remove its observer
    // without keeping a token.
    TagPostRecorder() {
        platform::NotificationCenter::defaultCenter().addObserver(
            TRTagAddNotification, nullptr,
            [this](const platform::Notification& n) {
                // A post without a usable name is still recorded, as "?", so it counts towards the
                // number of posts and shows up when names are compared.
                auto name = n.userInfo.find("tagName");
                names.push_back(name != n.userInfo.end() && name->second.isString()
                                    ? name->second.stringValue()
                                    : std::string("?"));
            },
            this);
    }
    // The handler holds a bare pointer to this object, so it must be gone before the object is.
    ~TagPostRecorder() {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    }
    // The registered handler points at this one object; a copy would receive nothing, and
    // destroying it would not unregister the original.
    TagPostRecorder(const TagPostRecorder&) = delete;
    TagPostRecorder& operator=(const TagPostRecorder&) = delete;
    std::vector<std::string> names;
};

class DetailTextRowsTest : public DetailRowsScreenTest {
protected:
    // The write lock is a setting of the database connection and could outlast a test that set it.
    // It is lifted first so that the base teardown can write.
    void TearDown() override {
        exec("PRAGMA query_only = 0");
        DetailRowsScreenTest::TearDown();
    }

    // Converts the bounds to window coordinates and taps the middle: a view at x 10 that is 100
    // wide is tapped at x 60. The time that follows lets the tap take effect.
    void tapAt(const platform::View& view) {
        const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
        driver->tap({r.x + r.width / 2, r.y + r.height / 2});
        driver->advance(0.3);
    }
    // A finger in the text, everything selected, the new text typed over it.
    void typeOver(platform::Responder& responder, const platform::View& view,
                  const std::string& text) {
        tapAt(view);
        // Typed keys go to whatever has the focus, so the tap must have given it to this view. A
        // failure here ends just this helper; the test that called it goes on.
        ASSERT_TRUE(responder.isFirstResponder());
        // Without the selection the keys would be added to the old text and not replace it.
        responder.performAction("selectAll", nullptr);
        ASSERT_TRUE(driver->typeText(text));
    }
    // Losing the focus ends the editing, and that is the moment the screen commits the text.
    // Checks of the store belong after this call.
    void finish(platform::Responder& responder) {
        responder.resignFirstResponder();
        driver->advance(0.3);
    }
    // The views of the lower sections are reached through table rows, so the section is brought
    // into view, without animation, before a test taps into it.
    void scrollToSection(TRDetailInfoViewController& screen, int64_t section) {
        screen.tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(
            {section, 0}, platform::TableViewScrollPosition::Top, false);
        driver->settle();
    }

    std::shared_ptr<TRDetailInfoViewController> showEditing(const std::shared_ptr<TRItem>& item) {
        return show(open(item, TRDetailOpenModeEdit));
    }

    // Reads the item anew by its ID, so the result shows what was stored and not what the screen
    // changed in memory. It is null when there is no such item or when it is of another type.
    template <typename T> static std::shared_ptr<T> reread(uint64_t itemID) {
        std::shared_ptr<TRItem> item;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& d) { item = d.itemOfIDWithDetail(itemID, true, nullptr); });
        return std::dynamic_pointer_cast<T>(item);
    }
    // nullopt means that no note is stored for the item, which the route step test relies on.
    static std::optional<std::string> storedNote(uint64_t itemID) {
        std::optional<std::string> note;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& d) { note = d.noteOfItemID(itemID); });
        return note;
    }

    // Returns the object that was added, so a test can watch the screen change it in memory and
    // compare that with reread.
    std::shared_ptr<TRUserFeatureClass> storedClass(const std::string& title) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(title);
        cls->setPreferType(TRFeatureClassPreferTypePoint);
        return add(cls, TRUserCategoryIDUserRoot);
    }
    std::shared_ptr<TRUserTextOverlay> storedOverlay(const std::string& text) {
        auto overlay = std::make_shared<TRUserTextOverlay>(TRCoordinateRegionMake(0, 0, 1, 1),
                                                           TRLocationCoordinate{0.5, 0.5},
                                                           TRCoordinateTypeReal);
        overlay->setText(text);
        return add(overlay, TRUserCategoryIDUserRoot);
    }
    // Builds a route of a start and an end step and adds just the route; its steps reach the store
    // with it. The start step is returned, the first one added.
    std::shared_ptr<TRMapDirectionStepAnnotation> storedStep() {
        auto route = std::make_shared<TRUserDirectionRoute>();
        route->setTitle("Walk");
        auto start = std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{51.50, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeRouteStart);
        start->setInstructionWithSpeechActionAndDetailAction("Head north", std::nullopt);
        std::vector<TRLocationCoordinate> points{{51.50, -0.12}, {51.51, -0.12}};
        TRCoordinateList list(points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size()));
        route->addStepWithCoordinateList(start, &list);
        auto end = std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{51.51, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd);
        end->setInstructionWithSpeechActionAndDetailAction("Arrive", std::nullopt);
        route->addEndStep(end);
        add(route, TRUserCategoryIDUserRoot);
        return route->steps()[0];
    }
};

// ---- Title, notes and text ----

// The map icon of a placemark carries its label: renaming one whose label
// shows the title drops the icon's cached records; a label of its own, or
// no label on the map, keeps them.
TEST_F(DetailTextRowsTest, RenamingDropsTheMapIconCachesOnlyWhenTheLabelShowsTheTitle) {
    struct Case {
        bool labelShown;
        std::optional<std::string> ownLabel;
        bool dropped;
    };
    // An empty label of its own counts as none: the map then shows the title, so the second case
    // drops the icon like the first. "Own" hides the title, and in the last case no label is
    // shown, so renaming changes nothing in the picture.
    const std::vector<Case> cases{{true, std::nullopt, true},
                                  {true, std::string(""), true},
                                  {true, std::string("Own"), false},
                                  {false, std::nullopt, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.labelShown << " '" << c.ownLabel.value_or("nil") << "'");
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        icon->setOriginalFileType("png");
        icon->setImage(std::make_shared<KSImage>(uint32_t(32), uint32_t(32), 1.0));
        update([&](TRUserDataDAO& d, KSError* e) { return d.addUserImage(icon, e); });
        const uint64_t iconID = icon->imageID();
        auto place = placemark("Oak");
        place->setMapIconID(iconID);
        place->setNeedDisplayTextOnMap(c.labelShown);
        place->setLabelText(c.ownLabel);
        add(place, TRUserCategoryIDUserRoot);
        auto before = TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageMap, true);
        ASSERT_NE(before, nullptr);
        // Two loads that give the same object prove that the cache holds the icon. Without this, a
        // different object after the renaming could simply mean it was never cached.
        ASSERT_EQ(TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageMap, true),
                  before);

        EditPostCounter posts;
        auto screen = showEditing(place);
        auto field = screen->titleView()->titleField();
        // The title field is both the responder that takes the keys and the view to tap, hence it
        // is passed twice.
        typeOver(*field, *field, "Elm");
        finish(*field);
        EXPECT_EQ(place->title(), std::optional<std::string>("Elm"));
        EXPECT_EQ(reread<TRUserPlacemark>(place->itemID())->title(),
                  std::optional<std::string>("Elm"));
        // Exactly one post: neither one per key nor a second one for the icon.
        EXPECT_EQ(posts.editsOf(place->itemID()), 1u);
        auto after = TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageMap, true);
        // A new object means the cached one was dropped; the same object means it was kept.
        EXPECT_EQ(after != before, c.dropped);
    }
}

// A feature class is written at Done: typing its title, subtitle or notes
// raises the re-apply flag with the first key and leaves the store alone.
TEST_F(DetailTextRowsTest, FeatureClassTextsStayInMemoryUntilDone) {
    auto cls = storedClass("Trees");
    EditPostCounter posts;
    auto screen = showEditing(cls);
    ASSERT_FALSE(screen->needToApplyFeatureClassWhileDone());

    auto field = screen->titleView()->titleField();
    tapAt(*field);
    // Nothing is selected this time, so the key is added to the end and "Trees" becomes "Treess".
    ASSERT_TRUE(driver->typeText("s"));
    // Checked before the field gives up the focus, because the flag has to rise with the key and
    // not with the commit.
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
    finish(*field);
    EXPECT_EQ(cls->title(), std::optional<std::string>("Treess"));

    scrollToSection(*screen, TRDetailInfoSectionNotes);
    auto notes = screen->noteView()->textView();
    typeOver(*notes, *notes, "Planted 1990");
    finish(*notes);
    EXPECT_EQ(cls->notes(), std::optional<std::string>("Planted 1990"));

    auto stored = reread<TRUserFeatureClass>(cls->itemID());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->title(), std::optional<std::string>("Trees"));
    // Compared for inequality, since the stored notes may be absent or empty and either is fine as
    // long as the typed text is not there.
    EXPECT_NE(stored->notes(), std::optional<std::string>("Planted 1990"));
    // The total covers posts for any item, not just this class.
    EXPECT_EQ(posts.total(), 0u);
}

// A route step shows its instruction in the notes section and keeps it
// there: the typed text becomes its description, not a note.
TEST_F(DetailTextRowsTest, StepNotesAreStoredAsItsDescription) {
    auto step = storedStep();
    // An unstored step could not show where the text is written, so this guards the checks that
    // follow.
    ASSERT_TRUE(step->isInDB());
    auto screen = showEditing(step);
    scrollToSection(*screen, TRDetailInfoSectionNotes);
    auto notes = screen->noteView()->textView();
    typeOver(*notes, *notes, "Turn left at the oak");
    finish(*notes);
    // The description is held in the subtitle, so that is where the typed text is expected in
    // memory and in the store.
    EXPECT_EQ(step->subtitle(), std::optional<std::string>("Turn left at the oak"));
    EXPECT_EQ(reread<TRMapDirectionStepAnnotation>(step->itemID())->subtitle(),
              std::optional<std::string>("Turn left at the oak"));
    EXPECT_FALSE(storedNote(step->itemID()).has_value());
}

// A text overlay's text goes to its label column; the item takes it once
// stored.
TEST_F(DetailTextRowsTest, OverlayTextIsStoredInItsLabelColumn) {
    auto overlay = storedOverlay("Gate");
    EditPostCounter posts;
    auto screen = showEditing(overlay);
    scrollToSection(*screen, TRDetailInfoSectionTextContent);
    auto text = screen->textContentView()->textView();
    // The text view serves as responder and as the view to tap.
    typeOver(*text, *text, "North gate");
    finish(*text);
    EXPECT_EQ(overlay->text(), std::optional<std::string>("North gate"));
    EXPECT_EQ(reread<TRUserTextOverlay>(overlay->itemID())->text(),
              std::optional<std::string>("North gate"));
    EXPECT_EQ(posts.editsOf(overlay->itemID()), 1u);
}

// A store that refuses the write leaves item, view and store as they were,
// says so once and tells nobody.
TEST_F(DetailTextRowsTest, RefusedWritesPutItemAndViewBack) {
    enum class What { Title, Subtitle, Note, OverlayText };
    for (What what : {What::Title, What::Subtitle, What::Note, What::OverlayText}) {
        SCOPED_TRACE(int(what));
        std::shared_ptr<TRItem> item;
        if (what == What::OverlayText) {
            item = storedOverlay("Gate");
        } else {
            auto place = placemark("Oak");
            place->setSubtitle(std::string("Old"));
            item = add(place, TRUserCategoryIDUserRoot);
            // A note is stored by item ID, apart from the item object, so it can be written only
            // after the item has been added.
            update([&](TRUserDataDAO& d, KSError*) {
                return d.updateItemOfIDNote(item->itemID(), std::string("Old note"));
            });
        }
        EditPostCounter posts;
        auto screen = showEditing(item);
        // The responder to type into and the way to read the shown text are chosen per case, so
        // that the steps after the switch are the same for the four kinds of text.
        std::shared_ptr<platform::Responder> responder;
        std::function<std::string()> shown;
        switch (what) {
        case What::Title:
            responder = screen->titleView()->titleField();
            shown = [&] { return screen->titleView()->title().value_or(""); };
            break;
        case What::Subtitle:
            responder = screen->titleView()->subtitleView();
            shown = [&] { return screen->titleView()->subtitle().value_or(""); };
            break;
        case What::Note:
            scrollToSection(*screen, TRDetailInfoSectionNotes);
            responder = screen->noteView()->textView();
            shown = [&] { return screen->noteView()->text(); };
            break;
        case What::OverlayText:
            scrollToSection(*screen, TRDetailInfoSectionTextContent);
            responder = screen->textContentView()->textView();
            shown = [&] { return screen->textContentView()->text(); };
            break;
        }
        // Taken from the view before typing, so the later comparison proves that "New" was
        // replaced by the old text and not merely left unsaved.
        const std::string before = shown();
        auto view = std::dynamic_pointer_cast<platform::View>(responder);
        ASSERT_NE(view, nullptr);
        typeOver(*responder, *view, "New");
        // With query_only on, SQLite refuses writes but still answers reads. It is on just while
        // the field commits, so the typing before it and the checks after it work against a normal
        // store.
        exec("PRAGMA query_only = 1");
        finish(*responder);
        exec("PRAGMA query_only = 0");

        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(),
                  std::optional<std::string>(textRowsLocalized("Common_Error_TT")));
        // The view must show the old text again, even though the person had typed something else.
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(posts.total(), 0u);
        auto stored = reread<TRItem>(item->itemID());
        switch (what) {
        case What::Title:
            EXPECT_EQ(item->title(), std::optional<std::string>("Oak"));
            EXPECT_EQ(stored->title(), std::optional<std::string>("Oak"));
            break;
        case What::Subtitle:
            EXPECT_EQ(item->subtitle(), std::optional<std::string>("Old"));
            EXPECT_EQ(stored->subtitle(), std::optional<std::string>("Old"));
            break;
        case What::Note:
            // The note is compared in the store and, above, in the view.
            EXPECT_EQ(storedNote(item->itemID()), std::optional<std::string>("Old note"));
            break;
        case What::OverlayText:
            EXPECT_EQ(std::dynamic_pointer_cast<TRUserTextOverlay>(item)->text(),
                      std::optional<std::string>("Gate"));
            EXPECT_EQ(std::dynamic_pointer_cast<TRUserTextOverlay>(stored)->text(),
                      std::optional<std::string>("Gate"));
            break;
        }
    }
}

// ---- Tags ----

class DetailTagsTest : public DetailTextRowsTest {
protected:
    // Asks the store and not the item, so a tag attached in memory alone does not appear here.
    static std::vector<std::string> tagsOf(uint64_t itemID) {
        std::vector<std::string> tags;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& d) { tags = d.allTagNamesOfItemID(itemID); });
        return tags;
    }
    static uint64_t tagID(const std::string& name) {
        uint64_t id = 0;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& d) { id = d.tagIDOfTagNamed(name); });
        return id;
    }
    // Counts the tags the store knows, whether or not an item carries them.
    static size_t tagCount() {
        size_t count = 0;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& d) { count = d.allTagsWithDetail(false).size(); });
        return count;
    }
    // The add button sits in the tags section, which has to be scrolled to before the button can
    // be tapped.
    void tapAddTag(TRDetailInfoViewController& screen) {
        scrollToSection(screen, TRDetailInfoSectionTags);
        auto add = screen.tagContainerView()->addButton();
        ASSERT_NE(add, nullptr);
        tapAt(*add);
    }
    // Types the name into the tag input and taps Save.
    void enterTag(const std::string& name) {
        // The input must already be on top, so tapAddTag has to come first.
        auto input = top<TRInputTextViewController>();
        ASSERT_NE(input, nullptr);
        auto field = input->inputTextField();
        typeOver(*field, *field, name);
        auto tool = input->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(
            kTextRowsSaveTool);
        ASSERT_NE(tool, nullptr);
        tapAt(*tool->button());
    }
    // Returns null when no chip has the title. Look the chip up again after a tap, since the
    // container may have made new ones.
    std::shared_ptr<TRTagButton> chipNamed(TRDetailInfoViewController& screen,
                                           const std::string& name) {
        for (const auto& chip : screen.tagContainerView()->chips())
            if (chip->title() == name)
                return chip;
        return nullptr;
    }
};

TEST_F(DetailTagsTest, NewTagInput) {
    struct Case {
        const char* name;
        std::string typed;
        bool itemHasIt; // the item carries "Old" before
        bool closes;
        bool stored; // the typed name is attached in the store
        size_t tagPosts;
        size_t tagsAfter; // tags in the store
    };
    // "Old" is known to the store in every case, so the count starts at 1. Three blanks are
    // refused and it stays 1; " a " is stored with its blanks and makes it 2. Typing "Old" adds no
    // new name: if the item already carries it nothing is posted, otherwise it is attached and
    // posted once.
    const std::vector<Case> cases{
        {"blanks", "   ", false, false, false, 0, 1},
        {"blanks kept", " a ", false, true, true, 1, 2},
        {"carried", "Old", true, true, true, 0, 1},
        {"existing, not carried", "Old", false, true, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store. Without emptying the table, the " a " of the second case
        // would make the counts of the later ones too high.
        TRUserDataDAO::updateWithBlock(nullptr, [](TRUserDataDAO& d, KSError*) {
            return d.sqliteDB()->executeUpdate("DELETE FROM t_tag") || true;
        });
        auto place = add(placemark("Oak"), TRUserCategoryIDUserRoot);
        update([&](TRUserDataDAO& d, KSError* e) { return d.addTagIdTo("Old", nullptr, e); });
        if (c.itemHasIt)
            update([&](TRUserDataDAO& d, KSError* e) { return d.addTagToItem("Old", place, e); });
        auto screen = showEditing(place);
        // Made after "Old" may have been attached above, so that setup is not counted.
        EditPostCounter posts;
        TagPostRecorder tagPosts;
        tapAddTag(*screen);
        enterTag(c.typed);
        if (!c.closes) {
            auto alert = shownAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->alertMessage(),
                      std::optional<std::string>(textRowsLocalized("InputText_Error_Not_Empty")));
            EXPECT_NE(top<TRInputTextViewController>(), nullptr);
            // After a refusal the input stays open with what was typed, so it can be corrected.
            EXPECT_EQ(top<TRInputTextViewController>()->inputTextField()->text(), c.typed);
        } else {
            EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
        }
        auto tags = tagsOf(place->itemID());
        EXPECT_EQ(std::find(tags.begin(), tags.end(), c.typed) != tags.end(), c.stored);
        EXPECT_EQ(tagCount(), c.tagsAfter);
        EXPECT_EQ(tagPosts.names.size(), c.tagPosts);
        // An attached tag brings one item edit along with its own post, so the two counts are
        // equal.
        EXPECT_EQ(posts.editsOf(place->itemID()), c.tagPosts);
        if (c.tagPosts)
            EXPECT_EQ(tagPosts.names[0], c.typed);
        // One chip per name.
        size_t chips = 0;
        for (const auto& chip : screen->tagContainerView()->chips())
            chips += chip->title() == c.typed;
        // None is allowed, as after the refused blanks; two would mean that a name already shown
        // was added a second time.
        EXPECT_LE(chips, 1u);
        // The refused case leaves the input and its alert open, and they must not cover the next
        // case's screen.
        closeEditorAndAlerts();
    }
}

// Tapping a chip attaches or detaches the tag: each posts the tag, then an
// item edit.
TEST_F(DetailTagsTest, AttachAndDetachPostTheTagThenAnEdit) {
    // The tag is known to the store but not attached; the screen offers it as a chip all the same.
    update([&](TRUserDataDAO& d, KSError* e) { return d.addTagIdTo("Wet", nullptr, e); });
    auto place = add(placemark("Oak"), TRUserCategoryIDUserRoot);
    auto screen = showEditing(place);
    std::vector<std::string> order;
    // Both observers write to one list, which keeps the order between the two kinds of post. The
    // list's address is the owner key, so a single call removes both.
    platform::NotificationCenter::defaultCenter().addObserver(
        TRTagAddNotification, nullptr,
        [&](const platform::Notification&) { order.push_back("tag"); }, &order);
    platform::NotificationCenter::defaultCenter().addObserver(
        TRItemEditNotification, nullptr,
        [&](const platform::Notification&) { order.push_back("edit"); }, &order);
    scrollToSection(*screen, TRDetailInfoSectionTags);
    auto chip = chipNamed(*screen, "Wet");
    ASSERT_NE(chip, nullptr);
    tapAt(*chip);
    // Posts still waiting on the main loop are delivered before the next step, so the two taps
    // cannot mix in the list.
    platform::RunLoop::drainMain();
    EXPECT_EQ(tagsOf(place->itemID()), std::vector<std::string>{"Wet"});
    // The chip is fetched again because attaching the tag may have rebuilt the chips.
    chip = chipNamed(*screen, "Wet");
    ASSERT_NE(chip, nullptr);
    tapAt(*chip);
    platform::RunLoop::drainMain();
    EXPECT_TRUE(tagsOf(place->itemID()).empty());
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(&order);
    EXPECT_EQ(order, (std::vector<std::string>{"tag", "edit", "tag", "edit"}));
}

// A feature class's tags change in memory and raise the re-apply flag;
// nothing is stored or posted.
TEST_F(DetailTagsTest, FeatureClassTagsStayInMemory) {
    auto cls = storedClass("Trees");
    // Taken before the typing, so the later count shows how many names the input itself added.
    const size_t before = tagCount();
    auto screen = showEditing(cls);
    EditPostCounter posts;
    TagPostRecorder tagPosts;
    tapAddTag(*screen);
    enterTag("Shade");
    EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
    EXPECT_EQ(cls->tags(), std::vector<std::string>{"Shade"});
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
    // The store has no link between the class and the tag, although the object in memory already
    // lists it.
    EXPECT_TRUE(tagsOf(cls->itemID()).empty());
    EXPECT_EQ(tagCount(), before + 1); // the name is known; the class gets it at Done
    EXPECT_TRUE(tagPosts.names.empty());
    EXPECT_EQ(posts.total(), 0u);

    auto chip = chipNamed(*screen, "Shade");
    ASSERT_NE(chip, nullptr);
    // The chip now stands for a tag the class carries, so tapping it takes the tag off again, in
    // memory and without a post.
    tapAt(*chip);
    EXPECT_TRUE(cls->tags().empty());
    EXPECT_TRUE(tagPosts.names.empty());
    EXPECT_EQ(posts.total(), 0u);
}

} // namespace
