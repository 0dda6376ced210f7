// The import driver over a test importer: what the completion receives, what
// is posted and shown, and what a cancel means.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "ImportDriverSupport.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "model/item/TRUserCategory.h"

using namespace tervio::test;

namespace {

// An item with nothing but an ID, which is all these tests compare. A category serves because
// TRItem is only needed as the base type.
std::shared_ptr<TRItem> folderItem(uint64_t itemID) {
    auto item = std::make_shared<TRUserCategory>();
    item->setItemID(itemID);
    return item;
}

std::vector<uint64_t> idsOf(const std::vector<std::shared_ptr<TRItem>>& items) {
    std::vector<uint64_t> ids;
    // A null item becomes 0, so it shows up as a wrong ID in the comparison and does not crash the
    // test.
    for (const auto& item : items)
        ids.push_back(item ? item->itemID() : 0);
    return ids;
}

// Turns the events into one letter each, in order, so a single comparison checks kind, number and
// order: completion, import post and edit post give "CIE".
std::string kindsOf(const std::vector<DriverEvent>& events) {
    std::string kinds;
    for (const DriverEvent& e : events)
        kinds += e.kind == DriverEvent::Completion   ? "C"
                 : e.kind == DriverEvent::ImportPost ? "I"
                                                     : "E";
    return kinds;
}

} // namespace

TEST_F(ImportDriverTest, FileWithoutImporterFailsWithCodeOneAtOnce) {
    std::string path = testHome() + "/x.unknownext";
    std::ofstream(path) << "nothing reads this\n";
    std::optional<DriverEvent> completion;
    // Calls the driver directly because nothing may need the run loop here; runImport() would hide
    // whether the completion was immediate.
    TRImportFileWithBusyScreen(path, kCategory, std::nullopt, host_, presenter_, nullptr,
                               [&](const auto& roots, const KSError& error, bool cancelled) {
                                   // The `true` is filled in by hand, not measured, so this record
                                   // says nothing about the thread.
                                   completion = DriverEvent{
                                       DriverEvent::Completion, true, roots, error, cancelled, {}};
                               });
    // Step one fails before anything is queued: the completion ran already.
    ASSERT_TRUE(completion);
    EXPECT_FALSE(completion->rootItems);
    EXPECT_EQ(completion->error.domain(), "TRErrorDomainUserItemImport");
    // Code 1 stands for having no importer; an importer that fails without an error gives code 0
    // in the same domain.
    EXPECT_EQ(completion->error.code(), 1);
    EXPECT_FALSE(completion->error.userInfo());
    EXPECT_FALSE(completion->cancelled);

    std::vector<TRHeadlessAlertPresenter::Alert> alerts = presenter_->alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, localized("Import_Failed_TT"));
    EXPECT_EQ(alerts[0].message, localized("Import_Failed_MSG_NO_DAO"));
    EXPECT_TRUE(consoleLineWith("Can not prepare DAO for importing file: x.unknownext"));
    // Gives anything queued the chance to run, so that the two checks for emptiness below mean
    // something.
    platform::RunLoop::drainMain();
    EXPECT_TRUE(host_->calls().empty()) << "no busy screen for a file nothing can read";
    EXPECT_TRUE(events().empty());
}

// Scripts the ways an importer can end and checks what follows from each: the order of events, the
// completion's arguments, the calls to the host, and the alert.
TEST_F(ImportDriverTest, OutcomesOfTheImporter) {
    enum Answer { Roots, QuitThenNo, CommitThenCancel, NoWithoutError, NoWithDescriptionReason };
    struct Case {
        const char* name;
        Answer answer;
        std::string kinds; // completion, import post, edit post
        bool cancelled;
        std::optional<std::string> alert; // the failure alert's message
    };
    const std::string unknown = localized("Import_Error_Unknown");
    // Being cancelled takes both the flag and an answer of false. With the flag set but an answer
    // of true the import is already done, so it is reported and posted like any success.
    const Case cases[] = {
        {"appends two roots", Roots, "CIE", false, std::nullopt},
        {"NO with the quit flag set", QuitThenNo, "C", true, std::nullopt},
        {"YES, cancel pressed after commit", CommitThenCancel, "CIE", false, std::nullopt},
        {"NO without error", NoWithoutError, "C", false, unknown},
        {"NO with description and reason", NoWithDescriptionReason, "C", false,
         std::string("Broken header (line 3 is cut)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        // Atomic because the importer writes these on the import queue while the test reads them
        // on the main thread. They are captured by reference, which works since runImport() waits
        // for the completion.
        std::atomic<bool> awakeDuringImport{false};
        std::atomic<bool> ranOnMain{true};
        std::atomic<const KSQuitFlag*> quitSeen{nullptr};
        // Copied into the behaviour, so the press inside the importer goes to the host of this
        // case.
        auto host = host_;
        registerImporter(
            [&, host, answer = c.answer](ImporterCall& call) {
                ranOnMain = platform::isMainThread();
                quitSeen = call.quit;
                awakeDuringImport = KSScreenAlwaysOnManager::isEnable();
                EXPECT_EQ(call.categoryID, kCategory);
                if (call.progress)
                    call.progress(0.5f);
                switch (answer) {
                case Roots:
                case CommitThenCancel:
                    // 41 and 42 are appended but only 42 is to be shown on the map, so a mix-up of
                    // the two lists would be noticed in the post.
                    KSDictionary::appendedRootItems(*call.results)->push_back(folderItem(41));
                    KSDictionary::appendedRootItems(*call.results)->push_back(folderItem(42));
                    KSDictionary::showOnMapItems(*call.results)->push_back(folderItem(42));
                    KSDictionary::updatedItemIDs(*call.results)->insert(7);
                    // The results are filled and the answer will be true, so this press comes too
                    // late to undo anything.
                    if (answer == CommitThenCancel)
                        host->pressCancel();
                    return true;
                case QuitThenNo:
                    // Sets the flag and answers false without an error, which is how the driver
                    // tells a cancel from a failure.
                    host->pressCancel();
                    return false;
                case NoWithoutError:
                    return false;
                case NoWithDescriptionReason:
                    KSSetError(
                        call.error,
                        KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                            "TestDomain", 9, "Broken header", "line 3 is cut"));
                    return false;
                }
                // Every case above returns; this gives a value for an answer outside the enum.
                return false;
            },
            /*progress=*/true);
        runImport(evtFile());

        EXPECT_FALSE(ranOnMain);
        EXPECT_EQ(quitSeen.load(), host_->pointerOfDidClickCancel());
        EXPECT_TRUE(awakeDuringImport) << "reason 3 held during the importer call";
        // Checked in every case, so the screen lock must be released after failures and cancels
        // too.
        EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());

        std::vector<DriverEvent> got = events();
        ASSERT_EQ(kindsOf(got), c.kinds);
        for (const DriverEvent& e : got)
            EXPECT_TRUE(e.onMainThread);
        const DriverEvent& completion = got[0];
        EXPECT_EQ(completion.cancelled, c.cancelled);

        std::vector<TRHeadlessOperationHost::Call> calls = host_->calls();
        // At least the show, one progress update and the hide. Only the first two and the last are
        // pinned, so further calls between them are allowed.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls.front().kind, TRHeadlessOperationHost::CallKind::ShowBusyScreen);
        EXPECT_EQ(calls.front().title, localized("Import_Progress_Title"));
        EXPECT_TRUE(calls.front().progress);
        EXPECT_TRUE(calls.front().cancelButton);
        EXPECT_EQ(calls[1].kind, TRHeadlessOperationHost::CallKind::UpdateProgress);
        EXPECT_FLOAT_EQ(calls[1].fraction, 0.5);
        EXPECT_EQ(calls.back().kind, TRHeadlessOperationHost::CallKind::HideAll);
        EXPECT_EQ(host_->busyScreenCount(), 0);

        std::vector<TRHeadlessAlertPresenter::Alert> alerts = presenter_->alerts();
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].title, localized("Import_Failed_TT"));
            EXPECT_EQ(alerts[0].message, *c.alert);
            EXPECT_FALSE(completion.rootItems);
            // Without an error from the importer the driver makes its own, so the completion still
            // gets one. An error the importer did set keeps its own domain.
            if (c.answer == NoWithoutError) {
                EXPECT_EQ(completion.error.domain(), "TRErrorDomainUserItemImport");
                EXPECT_EQ(completion.error.code(), 0);
            } else {
                EXPECT_EQ(completion.error.domain(), "TestDomain");
            }
            EXPECT_TRUE(consoleLineWith("Import trip.evt Failed with error: "));
        } else {
            // Reached by the successes and by the cancel: a cancelled import shows no alert and
            // carries no error, so only `cancelled` tells the caller what happened.
            EXPECT_TRUE(alerts.empty());
            EXPECT_FALSE(completion.error);
        }
        if (c.cancelled) {
            EXPECT_FALSE(completion.rootItems);
        }
        if (c.kinds == "CIE") {
            ASSERT_TRUE(completion.rootItems);
            EXPECT_EQ(idsOf(*completion.rootItems), (std::vector<uint64_t>{41, 42}));
            const platform::Notification& import = got[1].notification;
            EXPECT_EQ(import.object, host_.get()) << "the host posts when no sender is given";
            EXPECT_EQ(idsOf(TRNotificationItems(import, TRNotificationKeyTopItemIDs)),
                      (std::vector<uint64_t>{41, 42}));
            EXPECT_EQ(idsOf(TRNotificationItems(import, TRNotificationKeyShowItems)),
                      (std::vector<uint64_t>{42}));
            // The updated ID 7 travels under its own key and is not mixed with the new roots.
            EXPECT_EQ(import.userInfo.at(TRNotificationKeyUpdatedItems).indexSet(),
                      (platform::IndexSet{7}));
            EXPECT_EQ(import.userInfo.at(TRNotificationKeyCategoryID).uint64Value(), kCategory);
            EXPECT_FALSE(import.userInfo.at(TRNotificationKeyOrderChanged).boolValue());
            // Empty containers are not posted.
            EXPECT_FALSE(import.userInfo.count(TRNotificationKeyIconIDs));
            EXPECT_FALSE(import.userInfo.count(TRNotificationKeyHideItemIDs));
            EXPECT_FALSE(import.userInfo.count(TRNotificationKeyReloadOnMapItems));
            const platform::Notification& edit = got[2].notification;
            // The edit post names the category that received the items, not the items themselves.
            EXPECT_EQ(edit.userInfo.at(TRNotificationKeyItemIDs).indexSet(),
                      (platform::IndexSet{kCategory}));
        }
    }
}

// Uses a different ID for each container (5, 6 and 9), so that each posted set can be traced back
// to the one it came from.
TEST_F(ImportDriverTest, TheGivenSenderPostsAndDeletedIDsAreNotPosted) {
    registerImporter([](ImporterCall& call) {
        KSDictionary::deletedItemIDs(*call.results)->insert(5);
        KSDictionary::hideFromMapItemIDs(*call.results)->insert(6);
        KSDictionary::changedIconIDs(*call.results)->insert(9);
        return true;
    });
    // Only its address matters: the sender serves as an identity and is never read.
    int sender = 0;
    runImport(evtFile(), &sender);
    std::vector<DriverEvent> got = events();
    ASSERT_EQ(kindsOf(got), "CIE");
    // Present but empty, which means success without new roots. A failed or cancelled import has
    // no list at all.
    EXPECT_TRUE(got[0].rootItems && got[0].rootItems->empty());
    const platform::Notification& import = got[1].notification;
    EXPECT_EQ(import.object, &sender);
    EXPECT_EQ(got[2].notification.object, &sender);
    EXPECT_EQ(import.userInfo.at(TRNotificationKeyHideItemIDs).indexSet(), (platform::IndexSet{6}));
    EXPECT_EQ(import.userInfo.at(TRNotificationKeyIconIDs).indexSet(), (platform::IndexSet{9}));
    EXPECT_FALSE(import.userInfo.count(TRNotificationKeyTopItemIDs));
    // Goes through every posted key, so the deleted ID cannot slip out under a key that the checks
    // above do not name.
    for (const auto& [key, value] : import.userInfo)
        EXPECT_NE(value.indexSet(), (platform::IndexSet{5})) << key;
    // An importer without progress gets no progress block and no bar.
    EXPECT_FALSE(host_->calls().front().progress);
}

// The cancel flag belongs to the busy screen: it is taken on the main thread
// when the screen is shown, never asked of the host from the import queue.
TEST_F(ImportDriverTest, CancelFlagIsTakenOnTheMainThread) {
    // Notes which thread asks for the flag and then answers as the base does, so the driver runs
    // as with the plain host.
    class ThreadCheckingHost : public TRHeadlessOperationHost {
    public:
        const KSQuitFlag* pointerOfDidClickCancel() const override {
            if (!platform::isMainThread())
                askedOffMain = true;
            return TRHeadlessOperationHost::pointerOfDidClickCancel();
        }
        // Mutable because the override is const, and atomic because the case it watches for would
        // write it from the import queue.
        mutable std::atomic<bool> askedOffMain{false};
    };
    // Kept under its own type so that the test can read askedOffMain, while host_ hands the same
    // object to the driver.
    auto host = std::make_shared<ThreadCheckingHost>();
    host_ = host;
    std::atomic<const KSQuitFlag*> quitSeen{nullptr};
    registerImporter([&](ImporterCall& call) {
        quitSeen = call.quit;
        return true;
    });
    runImport(evtFile());
    // The qualified call goes past the override, so the test's own question is not counted. Equal
    // addresses show that the importer got this host's flag, even though it was asked for earlier
    // on the main thread.
    EXPECT_EQ(quitSeen.load(), host->TRHeadlessOperationHost::pointerOfDidClickCancel());
    EXPECT_FALSE(host->askedOffMain);
}
