// The link-relationship builder over a real store: missing conditions,
// links between the items of equal keys (a second run adds none), the
// reversed direction in the success message, the target-field rules and
// the choices remembered for the rest of the process only.
#include "style/featureclass/FeatureClassScreensSupport.h"

#include "style/featureclass/TRFeatureClassConditionRows.h"
#include "style/featureclass/TRFeatureClassLinkRelationshipBuildViewController.h"
#include "ui/Label.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/panel/TRSimpleTablePanelController.h"

namespace {

using LinkBuilder = TRFeatureClassLinkRelationshipBuildViewController;

class LinkBuilderTest : public FeatureClassScreenTest {
protected:
    void SetUp() override {
        FeatureClassScreenTest::SetUp();
        TRFeatureClassLinkRelationshipBuildConfiguration::removeAllConfigurationsForTesting();
        hydrant = storedClass("Hydrant", {"Code", "Zone"});
        valve = storedClass("Valve", {"Ref"});
    }
    void TearDown() override {
        TRFeatureClassLinkRelationshipBuildConfiguration::removeAllConfigurationsForTesting();
        FeatureClassScreenTest::TearDown();
    }
    std::shared_ptr<LinkBuilder> chosenBuilder(bool reverse = false) {
        auto builder = pushed(LinkBuilder::initWithFeatureClass(hydrant));
        builder->setOwnProperty(fieldOf(*hydrant, "Code"));
        builder->didPickTargetFeatureClassItem(valve);
        builder->setTargetProperty(fieldOf(*valve, "Ref"));
        builder->setReverseLinkDirection(reverse);
        return builder;
    }
    // Runs the build and answers the success message (the alert stays).
    std::string build(LinkBuilder& builder) {
        builder.onClickKeyOperation();
        EXPECT_TRUE(driveUntil([&] { return shownAlert() != nullptr; }));
        EXPECT_EQ(alertTitle(), localized("BuilLink_Building_Succeed_TT"));
        return alertMessage();
    }

    std::shared_ptr<TRUserFeatureClass> hydrant, valve;
};

} // namespace

// The first missing condition, in row order, is named in the alert.
TEST_F(LinkBuilderTest, MissingConditionNamesItsRow) {
    auto builder = pushed(LinkBuilder::initWithFeatureClass(hydrant));
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[] {}, "BuilLink_Condition_OwnField_TT"},
        {[&] { builder->setOwnProperty(fieldOf(*hydrant, "Code")); },
         "BuilLink_Condition_TargetClass_TT"},
        {[&] { builder->didPickTargetFeatureClassItem(valve); },
         "BuilLink_Condition_TargetField_TT"},
    };
    for (const auto& [choose, missing] : steps) {
        SCOPED_TRACE(missing);
        choose();
        builder->onClickKeyOperation();
        driver->settle();
        EXPECT_EQ(alertTitle(), localized("BuilLink_Alert_Miss_Condition_TT"));
        EXPECT_EQ(alertMessage(),
                  KSFormat(localized("BuilLink_Alert_Miss_Condition_MSG_Fmt"), localized(missing)));
        closeAlert();
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM t_link"), 0u);
}

// Each own item is linked to every target item of equal key, items without
// a value match nothing; a second run replaces the links instead of adding
// duplicates.
TEST_F(LinkBuilderTest, LinksEqualKeysAndASecondRunAddsNoDuplicate) {
    auto a = member(hydrant, "A", {{"Code", "a"}});
    auto b = member(hydrant, "B", {{"Code", "b"}});
    auto none = member(hydrant, "None");
    auto a1 = member(valve, "a1", {{"Ref", "a"}});
    auto a2 = member(valve, "a2", {{"Ref", "a"}});
    auto b1 = member(valve, "b1", {{"Ref", "b"}});
    auto z = member(valve, "z", {{"Ref", "z"}});
    auto empty = member(valve, "empty");

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        editPosts.clear();
        auto builder = chosenBuilder();
        EXPECT_EQ(build(*builder),
                  KSFormat(localized("BuilLink_Building_Succeed_MSG"), std::string("3"),
                           std::string("Hydrant"), std::string("Valve")));
        EXPECT_EQ(postCount(), 1u);
        closeAlert();
        ASSERT_TRUE(popped());
        EXPECT_EQ(number("SELECT COUNT(*) FROM t_link"), 3u);
        EXPECT_EQ(linkCount(4, a->itemID(), a1->itemID()), 1u);
        EXPECT_EQ(linkCount(4, a->itemID(), a2->itemID()), 1u);
        EXPECT_EQ(linkCount(4, b->itemID(), b1->itemID()), 1u);
    }
    (void)none, (void)z, (void)empty;
}

// Reversed links start at the target items, and the message names the
// target class first.
TEST_F(LinkBuilderTest, ReversedLinksNameTheTargetFirst) {
    auto a = member(hydrant, "A", {{"Code", "a"}});
    auto a1 = member(valve, "a1", {{"Ref", "a"}});
    auto builder = chosenBuilder(true);
    builder->setLinkType(1);
    EXPECT_EQ(build(*builder),
              KSFormat(localized("BuilLink_Building_Succeed_MSG"), std::string("1"),
                       std::string("Valve"), std::string("Hydrant")));
    EXPECT_EQ(linkCount(1, a1->itemID(), a->itemID()), 1u);
    EXPECT_EQ(linkCount(1, a->itemID(), a1->itemID()), 0u);
}

// Leaving by back keeps the choices for the class while the process runs;
// a new process (the store emptied) starts from the defaults; a target
// class deleted meanwhile leaves target class and field empty.
TEST_F(LinkBuilderTest, ChoicesLastForTheProcessOnly) {
    auto builder = chosenBuilder(true);
    builder->setLinkType(1);
    builder->setClearLinksToTarget(true);
    builder->onClickBackOperation();
    ASSERT_TRUE(popped());

    auto again = LinkBuilder::initWithFeatureClass(hydrant);
    EXPECT_EQ(again->ownProperty(), fieldOf(*hydrant, "Code"));
    EXPECT_EQ(again->targetFeatureClass(), valve);
    EXPECT_EQ(again->targetProperty(), fieldOf(*valve, "Ref"));
    EXPECT_EQ(again->linkType(), 1);
    EXPECT_TRUE(again->clearLinksToTarget());
    EXPECT_TRUE(again->reverseLinkDirection());

    TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(valve->itemID());
    auto deleted = LinkBuilder::initWithFeatureClass(hydrant);
    EXPECT_EQ(deleted->ownProperty(), fieldOf(*hydrant, "Code"));
    EXPECT_FALSE(deleted->targetFeatureClass());
    EXPECT_FALSE(deleted->targetProperty());

    TRFeatureClassLinkRelationshipBuildConfiguration::removeAllConfigurationsForTesting();
    auto fresh = LinkBuilder::initWithFeatureClass(hydrant);
    EXPECT_FALSE(fresh->ownProperty());
    EXPECT_FALSE(fresh->targetFeatureClass());
    EXPECT_EQ(fresh->linkType(), 4);
    EXPECT_FALSE(fresh->clearLinksToTarget());
    EXPECT_FALSE(fresh->reverseLinkDirection());
}

// A class without fields is refused as target; the own class is allowed,
// and then its own field cannot be picked again as target field.
TEST_F(LinkBuilderTest, TargetClassAndFieldRules) {
    auto bare = storedClass("Bare", {});
    auto builder = pushed(LinkBuilder::initWithFeatureClass(hydrant));
    builder->didPickTargetFeatureClassItem(bare);
    driver->settle();
    EXPECT_EQ(alertTitle(), localized("ClassRelation_Alert_TT_No_Property_TT"));
    EXPECT_FALSE(builder->targetFeatureClass());
    closeAlert();

    builder->setOwnProperty(fieldOf(*hydrant, "Code"));
    builder->didPickTargetFeatureClassItem(hydrant);
    EXPECT_EQ(builder->targetFeatureClass(), hydrant);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().lastPickedFeatureClassID(), hydrant->itemID());
    auto panel = TRFeatureClassFieldPickerPanel("t", "f", hydrant, builder->ownProperty(), {});
    auto code = panel->cellBlock()(0);
    auto zone = panel->cellBlock()(1);
    EXPECT_EQ(code->selectionStyle(), platform::TableViewCellSelectionStyle::None);
    EXPECT_EQ(code->detailTextLabel()->text(),
              localized("BuilLink_Condition_Property_Already_Set_As_OwnField"));
    EXPECT_NE(zone->selectionStyle(), platform::TableViewCellSelectionStyle::None);
}
