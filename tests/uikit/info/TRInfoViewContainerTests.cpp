#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "uikit/info/TRDummyInfoView.h"
#include "uikit/info/TRInfoView.h"
#include "uikit/info/TRInfoViewContainer.h"

namespace {

// A row with a fixed height and a text a load fills in.
class InfoContainerTestRow : public TRInfoView {
public:
    using TRInfoView::TRInfoView;
    double heightThatFitsRowWidth(double width) override { return width <= 0 ? 0 : 30; }
    std::string loaded;
};

class InfoContainerTestOwner : public TRInfoViewDelagete, public KSContainerViewDataSource {
public:
    void infoViewDidChangeHeight(TRInfoView& infoView) override {
        heightChanges.push_back(infoView.viewID());
    }
    // Asks for `wanted` in order, moving each to the end.
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override {
        auto& rows = static_cast<TRInfoViewContainer&>(container);
        for (int64_t id : wanted)
            rows.addOrFindInfoViewOfIDWithClassReorder<InfoContainerTestRow>(id, true);
    }
    std::vector<int64_t> wanted;
    std::vector<int64_t> heightChanges;
};

std::vector<int64_t> infoContainerRowIDs(const TRInfoViewContainer& container) {
    std::vector<int64_t> ids;
    for (const auto& view : container.subviews())
        ids.push_back(KSContainerView::containerSubviewOf(view.get())->viewID());
    return ids;
}

// A load of `row` in the owner's way: tag taken on the main thread, work on
// a global queue held until `gate` opens, result applied on the main queue
// only while the row lives and the tag is its newest. `answered` counts
// results that came back, applied or not.
void infoContainerTestLoad(const std::shared_ptr<InfoContainerTestRow>& row,
                           std::shared_future<void> gate, std::string result,
                           std::atomic<int>& answered) {
    uint32_t tag = row->startAsynchronizeLoading();
    std::weak_ptr<InfoContainerTestRow> weak = row;
    platform::DispatchQueue::global()->async([weak, tag, gate, result, &answered] {
        gate.wait();
        platform::DispatchQueue::main()->async([weak, tag, result, &answered] {
            if (auto live = weak.lock(); live && live->checkAsynchronizeLoading(tag))
                live->loaded = result;
            ++answered;
        });
    });
}

bool infoContainerWaitForAnswers(std::atomic<int>& answered, int count) {
    return platform::RunLoop::runMainUntil([&] { return answered.load() >= count; }, 10);
}

class InfoViewContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_shared<TRInfoViewContainer>(owner);
        container->setDataSource(owner);
    }
    void rebuild(std::vector<int64_t> wanted) {
        owner->wanted = std::move(wanted);
        container->reloadAllSubviews();
    }

    std::shared_ptr<InfoContainerTestOwner> owner = std::make_shared<InfoContainerTestOwner>();
    std::shared_ptr<TRInfoViewContainer> container;
};

constexpr int64_t kRowA = 1, kRowB = 2, kRowC = 3, kRowD = 4;

} // namespace

// Whatever came before, a rebuild asking for C, A, B ends with exactly C, A,
// B; rows found keep their identity, the others are swept.
TEST_F(InfoViewContainerTest, RebuildGivesTheRequestedRowsInTheRequestedOrder) {
    const std::vector<std::vector<int64_t>> before = {
        {}, {kRowA, kRowB, kRowC}, {kRowB, kRowD, kRowC, kRowA}, {kRowD}, {kRowC, kRowA, kRowB}};
    for (const auto& first : before) {
        SCOPED_TRACE(::testing::PrintToString(first));
        container->removeAllSubviews();
        rebuild(first);
        ASSERT_EQ(infoContainerRowIDs(*container), first);
        auto oldA = container->subviewOfID(kRowA);
        rebuild({kRowC, kRowA, kRowB});
        EXPECT_EQ(infoContainerRowIDs(*container), (std::vector<int64_t>{kRowC, kRowA, kRowB}));
        if (oldA)
            EXPECT_EQ(container->subviewOfID(kRowA), oldA);
        for (const auto& view : container->subviews())
            EXPECT_FALSE(KSContainerView::containerSubviewOf(view.get())->removableMark());
    }
}

// Rows made by the container report to the container's delegate.
TEST_F(InfoViewContainerTest, NewRowsAreOfTheClassAskedAndReportToTheOwner) {
    bool existed = true;
    auto row = container->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<InfoContainerTestRow>(
        kRowA, &existed, false);
    ASSERT_TRUE(row);
    EXPECT_FALSE(existed);
    EXPECT_EQ(row->viewID(), kRowA);
    EXPECT_EQ(row->margin(), (platform::EdgeInsets{0, 8, 0, 8}));
    EXPECT_FALSE(row->isUserInteractionEnabled());
    row->handleHeightChange();
    EXPECT_EQ(owner->heightChanges, std::vector<int64_t>{kRowA});
    // Another class under the same ID is not that row.
    EXPECT_FALSE(container->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(kRowA, false));
    EXPECT_EQ(container->subviews().size(), 1u);
}

// A keep-order update refreshes the row where it stands.
TEST_F(InfoViewContainerTest, AddOrFindWithoutReorderKeepsTheRowInPlace) {
    rebuild({kRowA, kRowB, kRowC});
    auto oldA = container->subviewOfID(kRowA);
    container->markAllInfoViewsAsRemovable();
    bool existed = false;
    auto found = container->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<InfoContainerTestRow>(
        kRowA, &existed, false);
    EXPECT_TRUE(existed);
    EXPECT_EQ(found, oldA);
    EXPECT_FALSE(found->removableMark());
    EXPECT_EQ(infoContainerRowIDs(*container), (std::vector<int64_t>{kRowA, kRowB, kRowC}));
    // With reorder the same row moves to the end.
    container->addOrFindInfoViewOfIDWithClassReorder<InfoContainerTestRow>(kRowA, true);
    EXPECT_EQ(infoContainerRowIDs(*container), (std::vector<int64_t>{kRowB, kRowC, kRowA}));
}

// Two loads started in turn, the first answering last: only the second
// lands.
TEST_F(InfoViewContainerTest, OnlyTheNewestLoadLands) {
    rebuild({kRowA});
    auto row = container->subviewOfIDAs<InfoContainerTestRow>(kRowA);
    std::promise<void> first, second;
    std::atomic<int> answered{0};
    infoContainerTestLoad(row, first.get_future().share(), "first", answered);
    infoContainerTestLoad(row, second.get_future().share(), "second", answered);
    second.set_value();
    ASSERT_TRUE(infoContainerWaitForAnswers(answered, 1));
    EXPECT_EQ(row->loaded, "second");
    first.set_value();
    ASSERT_TRUE(infoContainerWaitForAnswers(answered, 2));
    EXPECT_EQ(row->loaded, "second");
}

// A row swept while its load runs (still held by someone) and a row that is
// gone both drop the late result.
TEST_F(InfoViewContainerTest, SweptOrDestroyedRowsIgnoreLateResults) {
    rebuild({kRowA, kRowB});
    auto swept = container->subviewOfIDAs<InfoContainerTestRow>(kRowA);
    std::weak_ptr<InfoContainerTestRow> destroyed =
        container->subviewOfIDAs<InfoContainerTestRow>(kRowB);
    std::promise<void> gate;
    auto open = gate.get_future().share();
    std::atomic<int> answered{0};
    infoContainerTestLoad(swept, open, "late", answered);
    infoContainerTestLoad(destroyed.lock(), open, "late", answered);
    rebuild({kRowC});
    EXPECT_FALSE(swept->superview());
    EXPECT_TRUE(destroyed.expired());
    gate.set_value();
    ASSERT_TRUE(infoContainerWaitForAnswers(answered, 2));
    EXPECT_EQ(swept->loaded, "");
    // A tag taken after the sweep is good again.
    uint32_t tag = swept->startAsynchronizeLoading();
    EXPECT_TRUE(swept->checkAsynchronizeLoading(tag));
}

// Tags move by 64 per start or invalidation.
TEST(InfoViewLoadingTag, StartsAndInvalidationsStaleEveryOlderTag) {
    auto row = TRInfoView::viewWithID(7, nullptr);
    EXPECT_EQ(row->asynchronizeLoadingTag(), 0u);
    uint32_t first = row->startAsynchronizeLoading();
    EXPECT_EQ(first, 64u);
    row->invalidateAsynchronizeLoading();
    EXPECT_FALSE(row->checkAsynchronizeLoading(first));
}

// A row outliving its container no longer reports to the owner.
TEST_F(InfoViewContainerTest, RowsForgetTheOwnerWhenTheContainerGoes) {
    auto row = container->addOrFindInfoViewOfIDWithClassReorder<InfoContainerTestRow>(kRowA, true);
    container.reset();
    EXPECT_FALSE(row->delegate());
    row->handleHeightChange();
    EXPECT_TRUE(owner->heightChanges.empty());
}

// Every row answers 0 at a width of 0 or less.
TEST(InfoViewHeights, EveryRowNeedsNoRoomWithoutWidth) {
    std::vector<std::shared_ptr<TRInfoView>> rows = {
        TRInfoView::viewWithID(1, nullptr), TRInfoView::viewWithID<TRDummyInfoView>(2, nullptr),
        TRInfoView::viewWithID<InfoContainerTestRow>(3, nullptr)};
    for (const auto& row : rows)
        for (double width : {0.0, -10.0}) {
            SCOPED_TRACE(row->className());
            EXPECT_EQ(row->heightThatFitsRowWidth(width), 0);
        }
}

// The spacer under the last row takes room on a phone only.
TEST(InfoViewHeights, TheDummyRowIs18HighOnAPhoneAndNothingOnATablet) {
    platform::DeviceDescription saved = platform::currentDevice();
    struct DummyCase {
        bool tablet;
        double height;
    };
    for (DummyCase c : {DummyCase{false, 18}, DummyCase{true, 0}}) {
        SCOPED_TRACE(c.tablet);
        platform::DeviceDescription device = saved;
        device.isTablet = c.tablet;
        platform::setCurrentDevice(device);
        auto dummy = TRInfoView::viewWithID<TRDummyInfoView>(11, nullptr);
        EXPECT_EQ(dummy->rowHeight(), c.height);
        EXPECT_EQ(dummy->heightThatFitsRowWidth(300), c.height);
        EXPECT_EQ(dummy->margin(), platform::EdgeInsets{});
        // Stacked in a container, the spacer adds its height and nothing more.
        TRInfoViewContainer container;
        container.addSubview(dummy);
        EXPECT_EQ(container.contentSizeThatFits(platform::Size{300, 500}).height, c.height);
    }
    platform::setCurrentDevice(saved);
}
