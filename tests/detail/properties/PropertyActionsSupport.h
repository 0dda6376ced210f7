/*
 * Gives tests of property actions a recorded environment over a real store. The fixture pushes a
 * screen that logs attachments, then installs a binding whose lambdas log each request for a
 * preview, menu, share, photo sheet, browser or picker instead of carrying it out. Tests create
 * items and values through the static helpers, run an action with that screen, and compare the
 * logs, the edit posts and the values read back. Actions may leave work on the main queue, so it
 * is drained before results are checked. The binding is installed by a free function and points
 * into the fixture, so it must be cleared before the fixture dies.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PropertyScreensSupport.h"
#include "detail/properties/TRFilePropertyEditingSupportViewController.h"
#include "detail/properties/TRPropertyValueActions.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSURLExtension.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRFeatureScripts.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "support/HeldSharedStore.h"

namespace property_actions_test {

using property_screens_test::PropertyScreenTest;

// The item-edit posts, in order.
class EditPosts {
public:
    // The last argument makes this object the owner of the observer, which is the key the
    // destructor removes it by.
    EditPosts() {
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr,
            [this](const platform::Notification& n) { posts.push_back(n); }, this);
    }
    // The handler holds a raw pointer to this object, so a post arriving after destruction would
    // write to a dead vector if the observer stayed registered.
    ~EditPosts() { platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this); }
    // A copy would have no observer of its own: the handler keeps writing to the original's
    // address.
    EditPosts(const EditPosts&) = delete;
    EditPosts& operator=(const EditPosts&) = delete;

    // Gives one entry per post, so positions match those in posts; -1 marks a post that carries no
    // operation. An empty result therefore means nothing was posted.
    std::vector<int64_t> operations() const {
        std::vector<int64_t> ops;
        for (const auto& n : posts) {
            auto entry = n.userInfo.find(TRNotificationKeyMapOperation);
            ops.push_back(entry == n.userInfo.end() ? -1 : entry->second.int64Value());
        }
        return ops;
    }
    // A missing key and a value of another kind both give an empty set. An index past the last
    // post throws from at(), so check that there is a post first.
    platform::IndexSet itemIDsOf(size_t i) const {
        auto entry = posts.at(i).userInfo.find(TRNotificationKeyItemIDs);
        return entry != posts.at(i).userInfo.end() && entry->second.isIndexSet()
                   ? entry->second.indexSet()
                   : platform::IndexSet{};
    }
    std::vector<platform::Notification> posts;
};

// What the floors above were asked: previews, open-in menus, shares,
// photo sheets, browsers and pickers; what can be previewed and opened is
// set by the test.
struct BoundCalls {
    // Both flags are read when an action asks, not when bind() runs, so a test may change them
    // between two actions.
    bool previewable = true;
    bool openable = true;
    // Holds file paths, not the URLs the actions pass in, so entries compare directly with paths
    // built by the test.
    std::vector<std::string> previews;
    std::vector<std::string> openIns;
    std::vector<std::string> shares; // path, session
    int photoSheets = 0;
    // The callbacks below are kept so that a test can play the user's part later. Each stays empty
    // until the matching hook has run, and calling an empty std::function throws.
    std::function<void(const std::string&)> photoCompletion;
    std::function<void()> photoPreview;
    std::shared_ptr<KSMediaItem> browserStart;
    std::vector<std::shared_ptr<KSMediaItem>> browserItems;
    TRPropertyActionsBinding::DidSaveMarkup browserDidSave;
    TRPropertyActionsBinding::ExistingMarkup browserExisting;
    // Takes the picked path and a flag that is true for a cancelled pick.
    std::function<void(const std::string&, bool)> pickerPicked;
    int pickers = 0;

    // The lambdas capture this object's address, so it must neither move nor be destroyed while
    // the binding is installed.
    void bind() {
        TRPropertyActionsBinding b;
        b.canPresentPreview = [this](const std::string&) { return previewable; };
        b.canPresentOpenInMenu = [this](const std::string&) { return openable; };
        // The Done callback is dropped, so whatever an action leaves for the end of a preview does
        // not run here. Returning true reports the preview as presented.
        b.presentPreview = [this](const std::string& url, platform::ViewController*,
                                  TRPropertyActionsBinding::Done) {
            previews.push_back(KSURL::path(url));
            return true;
        };
        b.openInOtherApps = [this](const std::string& url, const platform::Rect&,
                                   platform::ViewController*, TRPropertyActionsBinding::Done) {
            openIns.push_back(KSURL::path(url));
            return true;
        };
        b.shareFile = [this](const std::string&, const std::string& path,
                             const std::string& session,
                             const std::shared_ptr<TRBasicViewController>&,
                             const std::shared_ptr<platform::View>&) {
            // A space joins path and session, so one string comparison checks both.
            shares.push_back(path + " " + session);
        };
        b.pickPhoto = [this](const std::shared_ptr<TRBasicViewController>&, bool photoOnly,
                             const std::shared_ptr<platform::View>&,
                             std::function<void(const std::string&)> completion,
                             std::function<void()> preview) {
            // A request that is not for photos only fails the test but is still recorded, since
            // EXPECT does not return.
            EXPECT_TRUE(photoOnly);
            ++photoSheets;
            photoCompletion = std::move(completion);
            photoPreview = std::move(preview);
        };
        b.makeMediaBrowser = [this](const std::shared_ptr<KSMediaItem>& start,
                                    const std::vector<std::shared_ptr<KSMediaItem>>& items,
                                    TRPropertyActionsBinding::DidSaveMarkup didSave,
                                    TRPropertyActionsBinding::ExistingMarkup existing) {
            browserStart = start;
            browserItems = items;
            browserDidSave = std::move(didSave);
            browserExisting = std::move(existing);
            // A real screen is returned because the caller presents it; tests can then see that
            // the top of the stack has changed.
            auto browser = std::make_shared<TRTestScreen>();
            browser->setTitle("Browser");
            return browser;
        };
        b.makeDocumentPicker = [this](std::function<void(const std::string&, bool)> picked) {
            ++pickers;
            pickerPicked = std::move(picked);
            auto picker = std::make_shared<TRTestScreen>();
            picker->setTitle("Picker");
            return picker;
        };
        TRPropertyActionsSetBinding(std::move(b));
    }
};

// A small screen that attaches files to file properties.
class FileEditingScreen : public TRTestScreen, public TRFilePropertyEditingSupportViewController {
public:
    // The picker is logged and not presented, so this screen stays on top and the test answers
    // through pickerPicked.
    void showDocumentPickerViewControllerAnimated(
        const std::shared_ptr<platform::ViewController>& picker, bool) override {
        shownPickers.push_back(picker);
    }
    void updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        const std::shared_ptr<TRPropertyRelationItem>& property, uint64_t itemID,
        const std::string& path, bool deleteSource, FilePropertyCompletion completion) override {
        // Attaching /docs/new.pdf to property Doc of item 12 without deleting the source is logged
        // as "Doc 12 /docs/new.pdf 0".
        attaches.push_back(KSFormat("%@ %llu %@ %d", property->property()->name(), itemID, path,
                                    int(deleteSource)));
        // The completion runs before this method returns, so attachSucceeds and attachCancelled
        // must be set before the action starts. The error is default-constructed even when the
        // attach is reported as failed.
        completion(attachSucceeds, attachCancelled, KSError());
    }
    std::vector<std::shared_ptr<platform::ViewController>> shownPickers;
    std::vector<std::string> attaches;
    bool attachSucceeds = true;
    bool attachCancelled = false;
};

// Items, properties, photos and files in a real store, a screen on a
// navigation stack, and the floors above recorded.
class PropertyActionsTest : public PropertyScreenTest {
protected:
    // The base goes first because it builds the window, the stack and the store that the later
    // steps rely on.
    void SetUp() override {
        PropertyScreenTest::SetUp();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        calls.bind();
        actionScreen = std::make_shared<FileEditingScreen>();
        actionScreen->setTitle("Note");
        pushOnStack(actionScreen);
    }
    // Undoes SetUp in reverse. The binding goes first because the base TearDown drains the main
    // queue, and the screen is released while the store still exists.
    void TearDown() override {
        TRPropertyActionsSetBinding({});
        actionScreen.reset();
        PropertyScreenTest::TearDown();
    }

    // Each call makes a new holder. In dao()->call() it lives until the end of that full
    // expression, so don't keep a raw pointer taken from it.
    static tervio::test::HeldSharedStore dao() { return {}; }
    // A failed write is reported with the store's error but does not stop the test, so the calling
    // helper carries on and returns its initial ID or the unsaved item.
    static void update(const std::function<bool(TRUserDataDAO&, KSError*)>& block) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }
    // Returns the very instance handed to the store, whose itemID() callers use once it has been
    // added.
    static std::shared_ptr<TRUserPlacemark> addPlacemark(const std::string& title,
                                                         uint64_t parentID) {
        auto place = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{51.5, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setTitle(title);
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(place, parentID, e);
        });
        return place;
    }
    static std::shared_ptr<TRUserPlacemark> addLayerMember(const std::string& title) {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Wells"));
        layer->setGeoType(TRMapGISLayerGeometryTypePoint);
        auto point = std::make_shared<TRUserPlacemark>();
        point->setTitle(title);
        point->setRecordCoordinateRecordType(TRLocationCoordinate{35.0, 139.0},
                                             TRCoordinateTypeReal);
        // The layer is added first because the point is attached to it. Both go in one update
        // block, and if the layer fails the point is not tried and the block reports failure.
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) &&
                   d.addMapItemToGISLayer(point, layer, e);
        });
        return point;
    }
    static uint64_t propertyOf(const std::string& name, TRPropertyValueType type) {
        return addPublicProperty(name, type)->propertyID();
    }
    static void setText(uint64_t itemID, uint64_t propertyID, const std::string& text) {
        DTValue value = DTValue::stringValueOf(text);
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, e);
        });
    }
    // Writing the same name again replaces the content. The temporary stream closes at the end of
    // its statement, so the bytes are written out before the path is returned.
    static std::string sourceFile(const std::string& name, const std::string& bytes) {
        std::string folder = platform::paths::home() + "/sources";
        std::filesystem::create_directories(folder);
        std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The source file is kept, as the delete flag is false. A result of 0 means the store gave no
    // image ID, which tests check before relying on it.
    static uint64_t setPhoto(uint64_t itemID, uint64_t propertyID, const std::string& path) {
        uint64_t imageID = 0;
        update([&](TRUserDataDAO& d, KSError* e) {
            return d
                .updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
                    path, propertyID, itemID, false, {}, &imageID, nullptr, e);
        });
        return imageID;
    }
    // Works as setPhoto does for file properties, with the source kept and 0 for no file ID.
    static uint64_t setFile(uint64_t itemID, uint64_t propertyID, const std::string& path) {
        uint64_t fileID = 0;
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                path, propertyID, itemID, false, {}, &fileID, nullptr, e);
        });
        return fileID;
    }
    static TRPropertyRelationList relationsOf(uint64_t itemID) {
        return TRCustomPropertyRelationsOfItem(itemID, nullptr, false, true);
    }
    // Returns the first relation whose property has the name, or null, so a caller that
    // dereferences the result must know the property is in the list.
    static std::shared_ptr<TRPropertyRelationItem> relationNamed(const TRPropertyRelationList& list,
                                                                 const std::string& name) {
        for (const auto& r : list)
            if (r->property()->name() == name)
                return r;
        return nullptr;
    }
    static std::string storedText(uint64_t itemID, const std::string& name) {
        auto relation = relationNamed(relationsOf(itemID), name);
        return relation ? relation->formattedPropertyValue().value_or("") : "<none>";
    }
    // The result tells whether the walk over a link's parameters goes on, not whether the value
    // was written: a write the store refuses still gives true.
    bool apply(const std::shared_ptr<TRItem>& item, const TRPropertyRelationList& relations,
               const std::string& name, const std::string& value) {
        return TRApplyLinkParameterToItemProperty(item, nullptr, relations, name, value,
                                                  actionScreen, nullptr);
    }
    static std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        // With an error code, a folder that doesn't exist gives an empty list instead of an
        // exception, so an empty result does not prove that the folder is there.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order, so names are sorted to compare with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string linksFolder() {
        return platform::paths::temporary() + "/" + kTRAttachmentShareLinksFolder;
    }
    // Cancel actions are left out and the sheet's order is kept. With no alert shown the list is
    // empty.
    std::vector<std::string> sheetTitles() {
        std::vector<std::string> titles;
        auto alert = shownAlert();
        if (alert)
            for (const auto& action : alert->actions())
                if (action->style() != KSPopAlertActionStyleCancel)
                    titles.push_back(action->title());
        return titles;
    }
    // Calls the handler directly instead of tapping the button. A missing alert or title is a
    // fatal failure, but it only leaves this helper and the test body goes on.
    void runSheetAction(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        for (auto action : alert->actions())
            if (action->title() == title) {
                // The handler is copied out before the sheet is dismissed, and runs afterwards so
                // that an alert it shows is not swept away with the sheet. Draining then finishes
                // the work it queued.
                auto handler = action->handler();
                KSPopAlertController::dismissAllAlertControllersAnimated(false);
                handler();
                platform::RunLoop::drainMain();
                return;
            }
        FAIL() << "no action " << title;
    }

    // The installed binding points at this member from SetUp until TearDown clears it.
    BoundCalls calls;
    std::shared_ptr<FileEditingScreen> actionScreen;
};

} // namespace property_actions_test
