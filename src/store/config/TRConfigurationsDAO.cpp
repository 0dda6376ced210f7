/*
 * Keeps the working category and the photo album as live objects over the settings that name them,
 * and builds base names for image files from the installation's identifier. Reading the working
 * category fills the cache from the setting, while the setters change cache and setting together
 * under one recursive lock. A delete notification that names the cached category sends it back to
 * the user root through the same setter. The album is found again through a lookup that can be
 * replaced at run time and has a lock of its own.
 */
#include "store/config/TRConfigurationsDAO.h"

#include "foundation/image/KSMediaUtility.h"
#include "foundation/media/KSMediaFunctions.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Stored user categories have ids above the fixed ones.
constexpr uint64_t kFirstStoredItemID = 10001;

std::mutex& lookupLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

TRConfigurationsDAO::MediaGroupLookup& mediaGroupLookup() {
    static auto* lookup = new TRConfigurationsDAO::MediaGroupLookup;
    return *lookup;
}

// The category a working folder id names in the store, if it is one.
std::shared_ptr<TRUserCategory> storedCategoryOfID(uint64_t folderID) {
    // Gives null both for an id the store lacks and for an item of another kind, since the cast at
    // the end fails for the latter; `workingCategory` turns either into the user root.
    std::shared_ptr<TRItem> item;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        if (dao.existItemOfID(folderID))
            item = dao.itemOfIDWithDetail(folderID, false, nullptr);
    });
    return std::dynamic_pointer_cast<TRUserCategory>(item);
}

std::shared_ptr<const platform::photos::AssetCollection>
lookUpMediaGroup(const std::string& localID, KSError* error) {
    TRConfigurationsDAO::MediaGroupLookup lookup;
    {
        // The function is copied under the lock and called after it is released. A lookup may
        // therefore call `setMediaGroupLookup` itself without blocking on this non-recursive
        // mutex, and a replacement made meanwhile leaves the running copy intact.
        std::lock_guard guard(lookupLock());
        lookup = mediaGroupLookup();
    }
    if (lookup)
        return lookup(localID, error);
    std::shared_ptr<const platform::photos::AssetCollection> found;
    // The block writes into this call's locals and `found` is returned straight afterwards, so the
    // fetch has to run its block before it returns.
    KSMediaFetchAssetCollectionWithLocalID(
        localID,
        [&](const std::shared_ptr<const KSMediaAssetCollection>& collection, const KSError& e) {
            found = collection;
            if (e)
                KSSetError(error, e);
        });
    return found;
}

} // namespace

TRConfigurationsDAO& TRConfigurationsDAO::sharedDAO() {
    static auto* shared = new TRConfigurationsDAO;
    return *shared;
}

TRConfigurationsDAO::TRConfigurationsDAO() {
    // The handler captures `this`, so the registration must not outlive the object; the token is
    // kept for the destructor to end it.
    deleteObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        TRItemDeleteNotification, nullptr,
        [this](const platform::Notification& notification) {
            handleDidDeleteItemNotification(notification);
        },
        this);
}

TRConfigurationsDAO::~TRConfigurationsDAO() {
    platform::NotificationCenter::defaultCenter().removeObserver(deleteObserver_);
}

// ---- Working category ----

std::shared_ptr<TRUserCategory> TRConfigurationsDAO::workingCategory() {
    {
        std::lock_guard guard(lock_);
        if (m_workingCategory)
            return m_workingCategory;
    }
    // The store is read without the lock held: a store update may post the
    // delete notification, whose handler takes the lock.
    uint64_t folderID = TRSettingsDAO::sharedDAO().workingFolderID();
    std::shared_ptr<TRUserCategory> category;
    // Only the root id and ids from 10001 up are resolved; 10000, for example, goes to the root
    // fallback without a store query.
    if (folderID == TRUserCategoryIDUserRoot)
        category = TRUserCategory::userRootCategory();
    else if (folderID >= kFirstStoredItemID)
        category = storedCategoryOfID(folderID);
    // A folder that names no stored category falls back silently; the
    // setting is left as it is.
    if (!category)
        category = TRUserCategory::userRootCategory();
    std::lock_guard guard(lock_);
    // Another thread may have set or loaded a category while the lock was free. That one wins, so
    // a newer choice is not overwritten by the older setting read above.
    if (!m_workingCategory)
        m_workingCategory = category;
    return m_workingCategory;
}

void TRConfigurationsDAO::setWorkingCategory(const std::shared_ptr<TRUserCategory>& category) {
    std::lock_guard guard(lock_);
    m_workingCategory = category ? category : TRUserCategory::userRootCategory();
    // The id comes from the member, not the argument, so a null argument stores the root's id.
    TRSettingsDAO::sharedDAO().setWorkingFolderID(m_workingCategory->itemID());
}

void TRConfigurationsDAO::handleDidDeleteItemNotification(
    const platform::Notification& notification) {
    auto entry = notification.userInfo.find(TRNotificationKeyItemIDs);
    if (entry == notification.userInfo.end() || !entry->second.isIndexSet())
        return;
    std::lock_guard guard(lock_);
    // `setWorkingCategory` takes `lock_` again, which works only because the mutex is recursive.
    // With nothing cached the setting stays as it is, and the next `workingCategory` call handles
    // an id that is gone.
    if (m_workingCategory && entry->second.indexSet().count(m_workingCategory->itemID()))
        setWorkingCategory(nullptr);
}

// ---- Album ----

std::shared_ptr<KSMediaItemGroup> TRConfigurationsDAO::mediaGroup() const {
    std::lock_guard guard(lock_);
    return m_mediaGroup;
}

void TRConfigurationsDAO::setMediaGroup(const std::shared_ptr<KSMediaItemGroup>& group) {
    std::lock_guard guard(lock_);
    m_mediaGroup = group;
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    // A missing identifier is stored as "", which `startGetMediaItemGroupWithBlock` reads as no
    // album chosen.
    settings.setMediaGroupLocalID(group ? group->localID().value_or("") : std::string());
    settings.setMediaGroupName(group ? group->name().value_or("") : std::string());
}

void TRConfigurationsDAO::startGetMediaItemGroupWithBlock(const MediaGroupBlock& block) {
    std::optional<std::string> localID;
    std::optional<std::string> storedName;
    {
        std::lock_guard guard(lock_);
        // The cached album is dropped first, so `mediaGroup` answers null while the lookup runs.
        // The lookup and the block both run after this lock is released.
        m_mediaGroup.reset();
        localID = TRSettingsDAO::sharedDAO().mediaGroupLocalID();
        storedName = TRSettingsDAO::sharedDAO().mediaGroupName();
    }
    // Having no album stored is not a failure: the block gets a null group and an empty error.
    if (!localID || localID->empty()) {
        if (block)
            block(nullptr, KSError());
        return;
    }
    KSError error;
    auto collection = lookUpMediaGroup(*localID, &error);
    // An album that arrives together with an error counts as not found.
    if (collection && !error) {
        auto group = std::make_shared<KSMediaItemGroup>(collection);
        // setMediaGroup stores the album's own name, so a renamed album's
        // name reaches the settings.
        setMediaGroup(group);
        if (block)
            block(group, KSError());
        return;
    }
    // A failed lookup clears the stored identifier and name too, so the next call takes the branch
    // for no album and reports no error.
    setMediaGroup(nullptr);
    // The lookup's own error is passed on when there is one; the not-found code covers only an
    // empty answer without an error.
    if (!error)
        error = KSError(KSErrorDomainKSMediaUltility, TRConfigurationsMediaGroupNotFoundCode);
    if (block)
        block(nullptr, error);
}

void TRConfigurationsDAO::setMediaGroupLookup(MediaGroupLookup lookup) {
    std::lock_guard guard(lookupLock());
    mediaGroupLookup() = std::move(lookup);
}

// ---- Device identifier ----

std::optional<std::string> TRConfigurationsDAO::uniqueDeviceID() const {
    std::lock_guard guard(lock_);
    return _uniqueDeviceID;
}

void TRConfigurationsDAO::setUniqueDeviceID(const std::optional<std::string>& deviceID) {
    std::lock_guard guard(lock_);
    _uniqueDeviceID = deviceID;
}

// ---- Image base names ----

std::optional<std::string> TRExportImageFileBaseName(uint64_t imageID, bool internalNaming,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<std::string>& suffix) {
    if (imageID == 0)
        return std::nullopt;
    // Device "A1" and image 42 give "DA1M42". An empty title counts as none, so a file never gets
    // an empty base name.
    if (internalNaming || !title || title->empty())
        return KSFormat("D%@M%@", TRConfigurationsDAO::sharedDAO().uniqueDeviceID(),
                        KSFormat("%llu", static_cast<unsigned long long>(imageID)));
    // Title "a/b" with suffix "2" becomes "a/b(2)" and leaves the loop below as "a_b(2)".
    std::string name = suffix && !suffix->empty() ? KSFormat("%@(%@)", *title, *suffix) : *title;
    // The name becomes one file name of an export or a copy: a separator
    // in a title must not turn it into a path.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    return name;
}

std::optional<std::string> TRImageFileInternalBaseName(uint64_t imageID) {
    return TRExportImageFileBaseName(imageID, true, std::nullopt, std::nullopt);
}
