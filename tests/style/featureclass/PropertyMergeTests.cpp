// The property merge screen over a real store: the target class resets the
// list and the prefix, select-all follows the switches, an empty list is
// refused, and a second merge with the same prefix reuses its fields.
#include "style/featureclass/FeatureClassScreensSupport.h"

#include "style/featureclass/TRFeatureClassPropertyMergeViewController.h"
#include "ui/TableView.h"

namespace {

using MergeScreen = TRFeatureClassPropertyMergeViewController;

class PropertyMergeTest : public FeatureClassScreenTest {
protected:
    void SetUp() override {
        FeatureClassScreenTest::SetUp();
        TRFeatureClassPropertyMergeConfiguration::removeAllConfigurationsForTesting();
        hydrant = storedClass("Hydrant", {"Code"});
        valve = storedClass("Valve", {"Ref", "Size", "Owner"});
        pipe = storedClass("Pipe", {"Ref"});
    }
    void TearDown() override {
        TRFeatureClassPropertyMergeConfiguration::removeAllConfigurationsForTesting();
        FeatureClassScreenTest::TearDown();
    }
    std::vector<std::string> mergedNames(const MergeScreen& screen) {
        std::vector<std::string> names;
        for (const auto& property : screen.propertiesToMerge())
            names.push_back(property->name());
        return names;
    }
    uint64_t ownFieldsNamed(const std::string& name) {
        return number(KSFormat("SELECT COUNT(*) FROM t_property WHERE feature_class_id = %llu AND "
                               "name = '%@'",
                               (unsigned long long)hydrant->itemID(), name));
    }

    std::shared_ptr<TRUserFeatureClass> hydrant, valve, pipe;
};

} // namespace

// Another target class empties the merge list and sets the prefix from its
// title; the same class again keeps both.
TEST_F(PropertyMergeTest, TargetClassResetsListAndPrefix) {
    auto screen = pushed(MergeScreen::initWithFeatureClass(hydrant));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(MergeScreen::kPropertySection), 1);
    screen->didPickTargetFeatureClassItem(valve);
    EXPECT_EQ(screen->namePrefix(), std::optional<std::string>("Valve_"));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(MergeScreen::kPropertySection), 3);
    screen->setPropertyAtIndexMerged(1, true);
    screen->setNamePrefix(std::string("V-"));

    screen->didPickTargetFeatureClassItem(valve);
    EXPECT_EQ(mergedNames(*screen), (std::vector<std::string>{"Size"}));
    EXPECT_EQ(screen->namePrefix(), std::optional<std::string>("V-"));

    screen->didPickTargetFeatureClassItem(pipe);
    EXPECT_TRUE(screen->propertiesToMerge().empty());
    EXPECT_EQ(screen->namePrefix(), std::optional<std::string>("Pipe_"));
    EXPECT_FALSE(screen->targetProperty());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(MergeScreen::kPropertySection), 1);
}

// Select-all is selected exactly when every switch is on; pressing it
// fills the list in relation order or empties it.
TEST_F(PropertyMergeTest, SelectAllFollowsTheSwitches) {
    auto screen = pushed(MergeScreen::initWithFeatureClass(hydrant));
    const int64_t section = MergeScreen::kPropertySection;
    EXPECT_TRUE(screen->selectAllButtonHiddenInSection(section));
    screen->didPickTargetFeatureClassItem(valve);
    EXPECT_FALSE(screen->selectAllButtonHiddenInSection(section));
    const std::pair<std::vector<uint64_t>, bool> cases[] = {
        {{}, false}, {{0, 2}, false}, {{2, 0, 1}, true}};
    for (const auto& [on, selected] : cases) {
        for (uint64_t i = 0; i < 3; ++i)
            screen->setPropertyAtIndexMerged(i, false);
        for (uint64_t i : on)
            screen->setPropertyAtIndexMerged(i, true);
        EXPECT_EQ(screen->selectAllButtonSelectedInSection(section), selected) << on.size();
    }
    screen->setPropertyAtIndexMerged(1, false);
    EXPECT_FALSE(screen->selectAllButtonSelectedInSection(section));
    screen->didClickSelectAllButtonWithSelectedInSection(true, section);
    EXPECT_EQ(mergedNames(*screen), (std::vector<std::string>{"Ref", "Size", "Owner"}));
    EXPECT_TRUE(screen->selectAllButtonSelectedInSection(section));
    screen->didClickSelectAllButtonWithSelectedInSection(false, section);
    EXPECT_TRUE(screen->propertiesToMerge().empty());
}

// With every condition but no field to merge, the merge is refused.
TEST_F(PropertyMergeTest, EmptyMergeListIsRefused) {
    auto screen = pushed(MergeScreen::initWithFeatureClass(hydrant));
    screen->onClickKeyOperation();
    driver->settle();
    EXPECT_EQ(alertMessage(), KSFormat(localized("PropertyMerge_Alert_Miss_Condition_MSG_Fmt"),
                                       localized("PropertyMerge_Condition_OwnField_TT")));
    closeAlert();
    screen->setOwnProperty(fieldOf(*hydrant, "Code"));
    screen->didPickTargetFeatureClassItem(valve);
    screen->setTargetProperty(fieldOf(*valve, "Ref"));
    screen->onClickKeyOperation();
    driver->settle();
    EXPECT_EQ(alertTitle(), localized("PropertyMerge_Alert_Miss_Property_TT"));
    EXPECT_EQ(alertMessage(), localized("PropertyMerge_Alert_Miss_Property_MSG_Fmt"));
    EXPECT_EQ(postCount(), 0u);
}

// The first merge adds the prefixed fields to the class (in memory and in
// the class list); a second one with the same prefix reuses them. The
// screen restores the choices of the first run.
TEST_F(PropertyMergeTest, SecondMergeReusesTheFields) {
    member(hydrant, "A", {{"Code", "a"}});
    member(hydrant, "B", {{"Code", "b"}});
    member(hydrant, "C", {{"Code", "c"}});
    member(valve, "a", {{"Ref", "a"}, {"Size", "80"}});
    member(valve, "b", {{"Ref", "b"}, {"Size", "100"}});

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        editPosts.clear();
        auto screen = pushed(MergeScreen::initWithFeatureClass(hydrant));
        if (run == 0) {
            screen->setOwnProperty(fieldOf(*hydrant, "Code"));
            screen->didPickTargetFeatureClassItem(valve);
            screen->setTargetProperty(fieldOf(*valve, "Ref"));
            screen->setPropertyAtIndexMerged(1, true);
        }
        EXPECT_EQ(mergedNames(*screen), (std::vector<std::string>{"Size"}));
        screen->onClickKeyOperation();
        ASSERT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
        EXPECT_EQ(alertTitle(), localized("PropertyMerge_Merging_Succeed_TT"));
        EXPECT_EQ(alertMessage(),
                  KSFormat(localized("PropertyMerge_Merging_Succeed_MSG"), std::string("2")));
        EXPECT_EQ(postCount(), 1u);
        closeAlert();
        ASSERT_TRUE(popped());
        EXPECT_EQ(ownFieldsNamed("Valve_Size"), 1u);
        auto listed =
            TRUserFeatureClassManager::sharedManager().featureClassOfID(hydrant->itemID());
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->customPropertyRelations().size(), 2u);
    }
}
