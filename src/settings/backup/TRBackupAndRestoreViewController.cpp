/*
 * Lists the backup files in Documents and in the iCloud container and lets the user create,
 * download, restore and delete them. The two lists are the data behind the table: a folder scan,
 * the cloud query, a finished backup and a deletion change them, and each change is matched by a
 * table update. Folder sizing, writing a backup and deleting a file run on a background queue and
 * come back to the main queue before they touch the screen. A running backup holds the screen
 * strongly, while the other tasks hold it weakly. Each size run is recognised by its own quit
 * flag, so late answers of an earlier run are dropped.
 */
#include "settings/backup/TRBackupAndRestoreViewController.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

#include "documents/picker/TRDocumentItemCell.h"
#include "foundation/files/KSFileReaders.h"
#include "foundation/files/KSiCloud.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentType.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "settings/backup/TRBackupFile.h"
#include "store/dao/TRUserDataDAO.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace fs = std::filesystem;

namespace {

// Both kinds of entry use the same cell class, but each section reuses cells from its own pool;
// the placeholder is another class and needs a third.
constexpr const char* bsKDocumentReuse = "restore.document";
constexpr const char* bsKCloudReuse = "restore.icloud";
constexpr const char* bsKPlaceholderReuse = "restore.empty";

std::string bsBackupText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

double bsNowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string bsSizeText(uint64_t bytes) {
    return KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(bytes, 1, 0)
        .value_or("");
}

// The time since the file changed, as the lists title their entries.
std::optional<std::string> bsElapsedTitle(const std::optional<double>& modified) {
    if (!modified)
        return std::nullopt;
    // A file dated ahead of the clock counts as changed just now: the difference is held at 0 and
    // does not go negative.
    return KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
        std::max(0.0, bsNowSeconds() - *modified), 6, false);
}

// Seconds since the epoch with the nanoseconds as the fraction: 10 s and 500000000 ns give 10.5. A
// file whose state cannot be read has no date, which is not the same as a date of 0 when the
// Documents list is sorted.
std::optional<double> bsModificationDateOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
}

// Works on the text of the paths alone and does not look at the disk: "/a/Documents/x/y.trr"
// against "/a/Documents" gives "x/y.trr".
std::string bsRelativePath(const std::string& path, const std::string& base) {
    return fs::path(path).lexically_relative(base).generic_string();
}

bool bsHasBackupExtension(const fs::path& path, bool ignoringCase) {
    std::string ext = path.extension().string();
    // The extension comes with its dot, so four characters mean a dot and three letters. A file
    // named just ".trr" has no extension by the library's rules and is turned down here.
    if (ext.size() != 4)
        return false;
    ext = ext.substr(1);
    // The cast to unsigned char in the lambda is needed because tolower is undefined for negative
    // values, which bytes of a non-ASCII name can be where char is signed.
    if (ignoringCase)
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
    return ext == TRBackupAndRestoreViewController::kBackupFileExtension;
}

// Newest first; entries without a date before all others.
void bsSortNewestFirst(std::vector<TRBackupAndRestoreViewController::Item>& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const auto& da = a->modificationDate();
        const auto& db = b->modificationDate();
        // True just when the first entry has no date and the second has one. Two undated entries
        // compare as equal both ways, as a sort needs, and the stable sort then keeps them in the
        // order they were found.
        if (!da || !db)
            return !da && db;
        return *da > *db;
    });
}

// The backup files below Documents (hidden names and their contents left
// out), newest first.
std::vector<TRBackupAndRestoreViewController::Item>
bsDocumentBackups(const std::string& documents) {
    std::vector<TRBackupAndRestoreViewController::Item> list;
    std::error_code ec;
    fs::recursive_directory_iterator it(documents, ec), end;
    // Opening and advancing report failures through the error code and do not throw. A folder that
    // cannot be opened gives an empty list, and a failure on the way ends the walk with what was
    // found so far.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.filename().string().starts_with(".")) {
            // Passing over the entry is not enough: without this call the walk would still go down
            // into the hidden folder.
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        // The extension is matched in either case here, so "A.TRR" is listed, while
        // applyQueryResults takes cloud files by the exact spelling.
        if (it->is_directory(ec) || !bsHasBackupExtension(path, true))
            continue;
        auto item = TRDocumentItem::itemWithURL(KSURL::fileURLWithPath(path.string()));
        item->setType(TRDocumentTypeOfFileAtPath(path.string()));
        item->setFileSize(it->file_size(ec));
        // Set before the title, which is worked out from this date.
        item->setModificationDate(bsModificationDateOf(path.string()));
        item->setTitle(bsElapsedTitle(item->modificationDate()));
        item->setSubtitle(bsRelativePath(path.string(), documents));
        list.push_back(item);
    }
    bsSortNewestFirst(list);
    return list;
}

// An item without a URL gives an empty path, and so an empty file name as well.
std::string bsItemPath(const TRBackupAndRestoreViewController::Item& item) {
    return item->url() ? KSURL::path(*item->url()) : std::string();
}

std::string bsItemFileName(const TRBackupAndRestoreViewController::Item& item) {
    return fs::path(bsItemPath(item)).filename().string();
}

} // namespace

// --- Class operations -------------------------------------------------------

namespace {

// Guards the walker, which is set on one thread and read by the size task on a background queue.
std::mutex& bsSizeWalkerLock() {
    static std::mutex lock;
    return lock;
}

TRBackupAndRestoreViewController::SizeWalker& bsSizeWalker() {
    // Read by the size task, which may still run as the process exits.
    static auto* walker = new TRBackupAndRestoreViewController::SizeWalker();
    return *walker;
}

} // namespace

// Takes effect for size tasks that have not fetched their walker yet; one that has already copied
// it finishes with that copy.
void TRBackupAndRestoreViewController::setSizeWalkerForTesting(SizeWalker walker) {
    std::lock_guard<std::mutex> hold(bsSizeWalkerLock());
    bsSizeWalker() = std::move(walker);
}

std::shared_ptr<TRBackupAndRestoreViewController>
TRBackupAndRestoreViewController::viewController() {
    auto screen = std::make_shared<TRBackupAndRestoreViewController>();
    // Done here and not in the constructor, because the task needs a weak pointer to the screen,
    // and that can be had only once a shared pointer owns the object.
    screen->startCalculatingCurrentTRDirSize();
    return screen;
}

std::optional<std::string>
TRBackupAndRestoreViewController::restoreFilePathCreateToDirAtPathOnProgressQuit(
    const std::string& folder, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    return TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(folder, progress, quit,
                                                                        error);
}

void TRBackupAndRestoreViewController::restoreWithFileAtPathByViewControllerCompletion(
    const std::string& path, const std::shared_ptr<TRBasicViewController>& viewController,
    TRBackupRestore::Completion completion, std::function<void()> willStart) {
    TRBackupRestore::restoreWithFileAtPathByViewControllerCompletion(
        path, viewController, std::move(completion), std::move(willStart));
}

// --- Life --------------------------------------------------------------------

TRBackupAndRestoreViewController::TRBackupAndRestoreViewController() {
    setTitle(bsBackupText("Backup_Page_Title"));
}

// The size worker holds the screen weakly, so it may still be running at this point; the flag,
// which it shares, tells it to stop. The token is empty when the view was never loaded.
TRBackupAndRestoreViewController::~TRBackupAndRestoreViewController() {
    quitCalculating_->store(true);
    if (rootChangeToken_)
        platform::NotificationCenter::defaultCenter().removeObserver(rootChangeToken_);
    stopQuery();
}

void TRBackupAndRestoreViewController::viewDidLoad() {
    TRBasicTableViewController::viewDidLoad();
    std::weak_ptr<TRBackupAndRestoreViewController> weak =
        selfAs<TRBackupAndRestoreViewController>();
    // Registered before the first look at the container below, so that a change in between is not
    // missed.
    rootChangeToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        KSiCloudRootURLChangeNotification, nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock())
                self->handleiCloudRootURLDidChange();
        });
    // Finds the current container and starts its query. The reload after it stops that query,
    // lists Documents and starts the query again, so the order lets both lists be filled from one
    // place.
    handleiCloudRootURLDidChange();
    reloadData();
}

void TRBackupAndRestoreViewController::insertOrUpdateAllSubviewsForContainer(
    KSContainerView& container) {
    TRBasicTableViewController::insertOrUpdateAllSubviewsForContainer(container);
    // Other containers of the screen pass through here as well; the reload button belongs in the
    // footer's tool container alone.
    if (!footerView() || footerView()->toolContainer().get() != &container)
        return;
    auto& tools = static_cast<TRToolViewContainer&>(container);
    tools.addOrFindButtonOfViewIDWithStyleTitle(kReloadToolViewID, TRButtonToolStyleImageAboveTitle,
                                                std::nullopt);
}

void TRBackupAndRestoreViewController::didSelectToolView(TRToolView& toolView) {
    if (toolView.viewID() == kReloadToolViewID)
        reloadData();
    else
        TRBasicTableViewController::didSelectToolView(toolView);
}

void TRBackupAndRestoreViewController::onClickBackOperation() {
    // Stops the size run as soon as the user leaves, without waiting for the screen to be
    // destroyed.
    quitCalculating_->store(true);
    TRBasicTableViewController::onClickBackOperation();
}

// Does nothing while the footer or the button does not exist yet, so the loading code may call it
// at any stage of building the screen.
void TRBackupAndRestoreViewController::setReloadEnabled(bool enabled) {
    if (!footerView() || !footerView()->toolContainer())
        return;
    if (auto tool =
            footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(kReloadToolViewID))
        tool->setEnable(enabled);
}

// Every section other than the cloud one gets the Documents list, the button section too. Callers
// that may be given the button section have to deal with it first.
std::vector<TRBackupAndRestoreViewController::Item>&
TRBackupAndRestoreViewController::listOfSection(int64_t section) {
    return section == SectionCloud ? restoreItemsIniCloud_ : restoreItemsInDocument_;
}

// The folder that cloud subtitles are relative to. No value means there is no container, and
// callers use that as the test for whether the cloud can be used.
std::optional<std::string> TRBackupAndRestoreViewController::iCloudDocumentsPath() const {
    if (!iCloudURL_)
        return std::nullopt;
    return platform::paths::join(KSURL::path(*iCloudURL_), "Documents");
}

// --- Size estimate -----------------------------------------------------------

void TRBackupAndRestoreViewController::startCalculatingCurrentTRDirSize() {
    // A worker still running answers to its own flag, which stays set.
    quitCalculating_->store(true);
    // The flag is both the stop signal and the identity of a run. A fresh one for each start makes
    // the results of earlier runs recognisable as old.
    quitCalculating_ = std::make_shared<KSQuitFlag>(false);
    // The button shows the allowance for the backup's metadata alone until the first report
    // arrives; each report then puts the folder's sum on top of it.
    currentTRDirSize_ = TRBackupFileMetadataEstimate;
    calculating_ = true;
    refreshButtonCell();
    std::weak_ptr<TRBackupAndRestoreViewController> weak =
        selfAs<TRBackupAndRestoreViewController>();
    auto quit = quitCalculating_;
    const std::string folder = TRUserDataDAO::libraryFolderPath();
    // Called from the worker with the sum so far. It hands the number to the main queue and
    // returns whether to go on, so the walk ends soon after the flag is set.
    auto report = [weak, quit](uint64_t sum) {
        platform::DispatchQueue::main()->async([weak, quit, sum] {
            auto self = weak.lock();
            // Compares the pointers and not the values. If run B has replaced run A, a report of A
            // still waiting in the queue finds B's flag here and is dropped, so it cannot
            // overwrite B's size.
            if (!self || self->quitCalculating_ != quit)
                return;
            self->currentTRDirSize_ = sum + TRBackupFileMetadataEstimate;
            self->refreshButtonCell();
        });
        return !quit->load();
    };
    platform::DispatchQueue::global()->async([weak, quit, folder, report] {
        SizeWalker walker;
        {
            // The walker is copied under the lock and run outside it; otherwise setting a walker
            // would have to wait for the whole walk.
            std::lock_guard<std::mutex> hold(bsSizeWalkerLock());
            walker = bsSizeWalker();
        }
        if (walker)
            walker(folder, quit.get(), report);
        else
            KSDirectorySizeWithProgress(folder, quit.get(), report);
        // Queued behind the last report on the same serial queue, so the final sum is in place
        // before the title changes to the finished wording. A run that was stopped but not
        // replaced also passes the check, and ends the spinner with the sum it had reached.
        platform::DispatchQueue::main()->async([weak, quit] {
            auto self = weak.lock();
            if (!self || self->quitCalculating_ != quit)
                return;
            self->calculating_ = false;
            self->refreshButtonCell();
        });
    });
}

std::string TRBackupAndRestoreViewController::createButtonTitle() const {
    return KSFormat(bsBackupText(calculating_ ? "Backup_Create_Backup_Calculating_Title_FMT"
                                              : "Backup_Create_Backup_Calculated_Title_FMT"),
                    bsSizeText(currentTRDirSize_));
}

void TRBackupAndRestoreViewController::refreshButtonCell() {
    // Before the table has asked for the button cell there is nothing to refresh. The cell method
    // calls this itself, so no state is lost by returning.
    if (!buttonCell_)
        return;
    auto& button = buttonCell_->button();
    buttonCell_->setTitle(createButtonTitle());
    if (calculating_) {
        if (!indicator_) {
            indicator_ = std::make_shared<platform::ActivityIndicatorView>(
                platform::ActivityIndicatorViewStyle::White);
            indicator_->setColor(platform::Color::whiteColor());
        }
        // This runs again with each size report; the check keeps the spinner from being added anew
        // every time.
        if (indicator_->superview() != &button)
            button.addSubview(indicator_);
        indicator_->startAnimating();
        // The spinner stands right of the title, the title moved left by
        // its width.
        const double width = indicator_->frame().width + 6;
        // Equal and opposite insets shift the title to the left without making it narrower.
        button.setTitleEdgeInsets(platform::EdgeInsets{0, -width, 0, width});
        // The title's frame is read next and would still be that of the old text and insets
        // without this layout pass.
        button.layoutIfNeeded();
        const platform::Rect title = button.titleLabel()->frame();
        // The centre lies width + 3 right of the title's end. With a spinner 20 wide, width is 26;
        // a title ending at 200 gives 200 + 13 + 3 + 13 = 229, so the spinner covers 219 to 239.
        indicator_->setCenter(platform::Point{title.x + title.width + width / 2 + 3 + width / 2,
                                              button.bounds().height / 2});
    } else {
        if (indicator_) {
            indicator_->stopAnimating();
            indicator_->removeFromSuperview();
        }
        // Takes back the shift made for the spinner, so that the title stands in the middle again.
        button.setTitleEdgeInsets(platform::EdgeInsets{0, 0, 0, 0});
    }
}

void TRBackupAndRestoreViewController::buttonCellDidTap(TRButtonCell&) {
    showCreateBackupChoice();
}

// --- Lists -------------------------------------------------------------------

void TRBackupAndRestoreViewController::reloadData() {
    showBusyScreenAnimated(true);
    setReloadEnabled(false);
    // The query is stopped before the lists are emptied, so that its updates do not fill the cloud
    // list while the reload is under way.
    if (query_) {
        query_->disableUpdates();
        query_->stop();
    }
    restoreItemsInDocument_.clear();
    restoreItemsIniCloud_.clear();
    auto* table = tableView();
    // The table is told of the emptied lists at once. Its row counts come from these lists, and
    // the later inserts and deletions rely on both agreeing.
    if (table)
        table->reloadSectionsWithRowAnimation(
            hasCloudSection() ? std::vector<int64_t>{SectionDocuments, SectionCloud}
                              : std::vector<int64_t>{SectionDocuments},
            platform::TableViewRowAnimation::None);
    const std::string documents = platform::paths::documents();
    // Runs before the folder is listed, so that whatever it removes does not turn up as an entry.
    TRBackupFile::removeLeftoverWorkFilesInDirectory(documents);
    restoreItemsInDocument_ = bsDocumentBackups(documents);
    if (table)
        table->reloadSectionsWithRowAnimation({SectionDocuments},
                                              platform::TableViewRowAnimation::Fade);
    // With a query the busy screen stays up until handleMetadataQueryDidFinishGathering takes it
    // down. Without one no such call will come, so it is taken down here.
    if (query_) {
        query_->enableUpdates();
        query_->start();
    } else {
        hideAllBusyScreenAnimated(true);
        setReloadEnabled(true);
    }
}

void TRBackupAndRestoreViewController::stopQuery() {
    if (!query_)
        return;
    // The handlers go first, so that the query has nothing of this screen left to call while it is
    // being stopped.
    query_->setHandlers(nullptr, nullptr);
    query_->disableUpdates();
    query_->stop();
    query_.reset();
}

// Rebuilds everything that hangs on the container: its path, the query and the cloud list. It
// serves both the first load and later changes, such as the user signing in or out.
void TRBackupAndRestoreViewController::handleiCloudRootURLDidChange() {
    stopQuery();
    // Entries of the old container must not stay in the list, since the query for the new one
    // knows nothing of them.
    restoreItemsIniCloud_.clear();
    // Has to be read before iCloudURL_ changes, because the end of the method compares the state
    // before with the state after.
    const bool hadCloudSection = hasCloudSection();
    iCloudURL_ = KSiCloud::rootURL();
    if (auto folder = iCloudDocumentsPath()) {
        query_ = std::make_shared<TRCloudMetadataQuery>(*folder);
        std::weak_ptr<TRBackupAndRestoreViewController> weak =
            selfAs<TRBackupAndRestoreViewController>();
        query_->setHandlers(
            [weak] {
                if (auto self = weak.lock())
                    self->handleMetadataQueryDidFinishGathering();
            },
            [weak] {
                if (auto self = weak.lock())
                    self->handleMetadataQueryDidUpdate();
            });
        // Taken down again once the new query has finished gathering.
        showBusyScreenAnimated(true);
        setReloadEnabled(false);
        query_->enableUpdates();
        query_->start();
    }
    auto* table = tableView();
    if (!table)
        return;
    // A container that comes or goes adds or takes away the whole section.
    if (hadCloudSection != hasCloudSection())
        table->reloadData();
    else if (hasCloudSection())
        table->reloadSectionsWithRowAnimation({SectionCloud},
                                              platform::TableViewRowAnimation::Fade);
}

// Ends the busy state that reloadData and handleiCloudRootURLDidChange begin when there is a
// query. Later updates go through handleMetadataQueryDidUpdate, which merges the results and
// leaves the busy screen and the button alone.
void TRBackupAndRestoreViewController::handleMetadataQueryDidFinishGathering() {
    hideAllBusyScreenAnimated(true);
    applyQueryResults();
    setReloadEnabled(true);
}

void TRBackupAndRestoreViewController::handleMetadataQueryDidUpdate() {
    applyQueryResults();
}

// Merges the query's results into the cloud list in three steps: keep and sort the backup files,
// drop entries that are no longer among them, then add new ones and move the state of known ones
// on. Known items are changed in place and not replaced, because open sheets and running deletions
// hold the same objects.
void TRBackupAndRestoreViewController::applyQueryResults() {
    auto folder = iCloudDocumentsPath();
    if (!query_ || !folder)
        return;
    // Held back while the results are read and merged, and allowed again at the end. The loop
    // below leaves an entry early with continue and not with return, so that the last line is
    // reached.
    query_->disableUpdates();
    // The query's pattern "*.trr" on the file name.
    std::vector<TRCloudQueryResult> results;
    for (auto& r : query_->results())
        if (r.item.contentType != "public.folder" &&
            bsHasBackupExtension(fs::path(r.item.fileSystemName), false)) {
            // A result without a date takes that of the local file, if there is one. It is filled
            // in before the copy is made, so the sort and the new items both see it.
            if (!r.item.contentChangeDate)
                r.item.contentChangeDate = bsModificationDateOf(KSURL::path(r.item.url));
            results.push_back(r);
        }
    // A missing date counts as 0 and goes to the end, unlike in the Documents list. The order
    // matters for new entries, which are appended one by one; entries already listed keep their
    // places.
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        return a.item.contentChangeDate.value_or(0) > b.item.contentChangeDate.value_or(0);
    });
    auto* table = tableView();
    if (table)
        table->beginUpdates();
    auto& list = restoreItemsIniCloud_;
    const bool hadEntries = !list.empty();
    std::vector<platform::IndexPath> deleted;
    // Goes from the back so that erasing does not shift the rows still to be visited. If the first
    // and third of three entries are gone, rows 2 and 0 are recorded, both numbered as the table
    // still shows them.
    for (size_t i = list.size(); i-- > 0;) {
        const bool found = std::any_of(results.begin(), results.end(), [&](const auto& r) {
            return list[i]->url() && *list[i]->url() == r.item.url;
        });
        if (!found) {
            deleted.push_back(platform::IndexPath{SectionCloud, int64_t(i)});
            list.erase(list.begin() + int64_t(i));
        }
    }
    if (table && hadEntries && !deleted.empty()) {
        // An emptied section still has one row, the placeholder. Deleting all its rows would not
        // agree with that count, so the section is reloaded as a whole.
        if (list.empty())
            table->reloadSectionsWithRowAnimation({SectionCloud},
                                                  platform::TableViewRowAnimation::Fade);
        else
            table->deleteRowsAtIndexPathsWithRowAnimation(deleted,
                                                          platform::TableViewRowAnimation::Fade);
    }
    for (const auto& r : results) {
        const TRCloudMetadataItem& m = r.item;
        auto at = std::find_if(list.begin(), list.end(),
                               [&](const Item& e) { return e->url() && *e->url() == m.url; });
        // Every status other than NotDownloaded counts as having the file on this device.
        const bool resultDownloaded =
            m.downloadingStatus != TRCloudDownloadingStatus::NotDownloaded;
        if (at == list.end()) {
            auto item = TRDocumentItem::itemWithMetadataItem(m);
            item->setIsFromiCloud(true);
            if (m.contentChangeDate)
                item->setModificationDate(m.contentChangeDate);
            item->setTitle(bsElapsedTitle(item->modificationDate()));
            item->setSubtitle(bsRelativePath(KSURL::path(m.url), *folder));
            // Read before the item is added. The first entry takes the place of the placeholder,
            // which needs a section reload; later ones are inserted as an extra row at the end.
            const bool wasEmpty = list.empty();
            list.push_back(item);
            if (table) {
                if (wasEmpty)
                    table->reloadSectionsWithRowAnimation({SectionCloud},
                                                          platform::TableViewRowAnimation::Fade);
                else
                    table->insertRowsAtIndexPathsWithRowAnimation(
                        {platform::IndexPath{SectionCloud, int64_t(list.size() - 1)}},
                        platform::TableViewRowAnimation::Fade);
            }
            continue;
        }
        TRDocumentItem& e = **at;
        const platform::IndexPath path{SectionCloud, int64_t(at - list.begin())};
        // May be null, for a row without a cell at the moment. The item is updated all the same,
        // and the cell takes its state from there when it is next built.
        auto cell =
            table
                ? std::dynamic_pointer_cast<TRDocumentItemCell>(table->cellForRowAtIndexPath(path))
                : nullptr;
        auto reload = [&] {
            if (table)
                table->reloadRowsAtIndexPathsWithRowAnimation(
                    {path}, platform::TableViewRowAnimation::None);
        };
        // The entry's own state picks the case, and the query's state decides what changes: an
        // entry that is missing or on its way waits for its download, an uploaded one watches for
        // its local copy to change, and the rest wait for their upload.
        if (e.isNotDownloaded() || e.isDownloading()) {
            if (m.isDownloading) {
                e.setIsDownloading(true);
                if (r.downloadedPercent) {
                    // Percent to a fraction: 45 becomes 0.45. It goes straight to the visible
                    // cell, so that the row need not be reloaded for each step.
                    e.setDownloadingProgress(float(*r.downloadedPercent / 100));
                    if (cell)
                        cell->setDownloadingProgress(e.downloadingProgress());
                }
            } else if (resultDownloaded) {
                // Both flags are cleared together; the row's sheet offers to restore a file only
                // when neither is set.
                e.setIsNotDownloaded(false);
                e.setIsDownloading(false);
                reload();
            }
        } else if (e.isUploaded() && !e.isUploading()) {
            if (!e.isDownloaded())
                continue;
            if (m.isDownloading) {
                e.setIsDownloading(true);
                if (r.downloadedPercent)
                    e.setDownloadingProgress(float(*r.downloadedPercent / 100));
                reload();
            } else if (!resultDownloaded) {
                // The local copy has gone, as evictItem reports it. The row's sheet then offers
                // the download again and no longer the restore.
                e.setIsNotDownloaded(true);
                e.setIsDownloading(false);
                reload();
            }
        } else if (m.isUploading) {
            e.setIsUploading(true);
            if (r.uploadedPercent) {
                e.setUploadingProgress(float(*r.uploadedPercent / 100));
                if (cell)
                    cell->setUploadingProgress(e.uploadingProgress());
            }
        } else if (m.isUploaded) {
            // From here on the entry counts as uploaded, and the next update treats it as a
            // settled one. It also lets the sheet offer to delete just the local copy.
            e.setIsUploaded(true);
            e.setIsUploading(false);
            reload();
        }
    }
    if (table)
        table->endUpdates();
    query_->enableUpdates();
}

// --- Creating a backup ---------------------------------------------------------

void TRBackupAndRestoreViewController::showCreateBackupChoice() {
    // While the size is still being summed up the title leaves it out, as the number so far would
    // be too small.
    const std::string title = calculating_ ? bsBackupText("Backup_Backup_Target_Tite")
                                           : KSFormat(bsBackupText("Backup_Backup_Target_Tite_FMT"),
                                                      bsSizeText(currentTRDirSize_));
    std::weak_ptr<TRBackupAndRestoreViewController> weak =
        selfAs<TRBackupAndRestoreViewController>();
    KSPopAlertActions actions;
    // Documents is offered in every case, the cloud just when it has a section. With one target
    // the sheet is still shown, so the user can step back before the work starts.
    std::vector<Target> targets{TargetDocuments};
    if (hasCloudSection())
        targets.push_back(TargetCloud);
    for (Target target : targets)
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            bsBackupText(target == TargetDocuments ? "Backup_Backup_Target_Folder_Doc"
                                                   : "Backup_Backup_Target_Folder_iCloud"),
            [weak, target] {
                if (auto self = weak.lock())
                    self->createBackupToTarget(target);
            }));
    std::shared_ptr<platform::View> anchor;
    if (buttonCell_)
        anchor = buttonCell_->button().sharedView();
    KSPopAlertController::showActionSheetWithTitleActionsInViewControllerAtView(title, actions,
                                                                                this, anchor);
}

void TRBackupAndRestoreViewController::createBackupToTarget(Target target) {
    std::string folder = platform::paths::documents();
    std::string progressTitle = "Backup_Backup_To_Doc_Progress_Title";
    if (target == TargetCloud) {
        // The sheet may have been open for a while, and the container can have gone since. The
        // test is therefore made again before its path is used.
        if (!query_ || !iCloudDocumentsPath()) {
            showAlertWithTitleMessage(bsBackupText("MyMap_Add_iCloud_Unavailable_TT"),
                                      bsBackupText("MyMap_Add_iCloud_Unavailable"));
            return;
        }
        folder = platform::paths::join(*iCloudDocumentsPath(), "Restore");
        progressTitle = "Backup_Backup_To_iCloud_Progress_Title";
    }
    showBusyScreenWithProgressPanel(true, bsBackupText(progressTitle), std::nullopt, true, true);
    // Stays in force until finishBackup lifts it. The background task ends in that call whether
    // the backup succeeds, fails or is cancelled.
    KSScreenAlwaysOnManager::enableForReason(kScreenAlwaysOnReasonBackup);
    // Held strongly, unlike in the other tasks: quit is a raw pointer obtained from this screen,
    // so the screen has to outlive the work that reads it.
    auto self = selfAs<TRBackupAndRestoreViewController>();
    const KSQuitFlag* quit = pointerOfDidClickCancel();
    auto progress = updateProgressBlock();
    platform::DispatchQueue::global()->async([self, target, folder, quit, progress] {
        KSError error;
        auto path = TRBackupFile::restoreFilePathCreateToDirAtPathOnProgressQuit(
            folder, [progress](float f) { progress(f); }, quit, &error);
        // Counts as cancelled only if no file came out. A cancel that arrives after the backup was
        // finished changes nothing, and the new file is listed as usual.
        const bool cancelled = !path && quit->load();
        std::optional<KSError> failure;
        if (!path && !cancelled)
            failure = error;
        platform::DispatchQueue::main()->async([self, target, path, failure, cancelled] {
            self->finishBackup(target, path, failure, cancelled);
        });
    });
}

void TRBackupAndRestoreViewController::finishBackup(Target target,
                                                    const std::optional<std::string>& path,
                                                    const std::optional<KSError>& error,
                                                    bool cancelled) {
    // The busy screen and the hold on the display are released before any of the returns below, so
    // that no outcome leaves them behind.
    hideAllBusyScreenAnimated(true);
    KSScreenAlwaysOnManager::disableForReason(kScreenAlwaysOnReasonBackup);
    // The user asked for this, so it passes without a message.
    if (cancelled)
        return;
    if (!path) {
        showAlertWithTitleMessage(bsBackupText(target == TargetDocuments
                                                   ? "Backup_Backup_To_Doc_Failed_Message"
                                                   : "Backup_Backup_To_iCloud_Failed_Message"),
                                  error ? error->localizedDescription() : std::string());
        return;
    }
    auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(*path));
    if (!item)
        return;
    const int64_t section = target == TargetDocuments ? SectionDocuments : SectionCloud;
    item->setIsFromiCloud(target == TargetCloud);
    if (target == TargetCloud)
        item->setIsUploaded(true);
    item->setModificationDate(bsModificationDateOf(*path));
    item->setTitle(bsElapsedTitle(item->modificationDate()));
    const std::string base =
        target == TargetDocuments ? platform::paths::documents() : *iCloudDocumentsPath();
    item->setSubtitle(bsRelativePath(*path, base));
    auto& list = listOfSection(section);
    // The newest backup goes to the top, which keeps the order newest first without sorting again.
    list.insert(list.begin(), item);
    auto* table = tableView();
    if (!table)
        return;
    const platform::IndexPath top{section, 0};
    // A list of one means that the placeholder stood in this row before. The number of rows stays
    // at 1, so the row is reloaded; an insert would make the table expect two.
    if (list.size() == 1)
        table->reloadRowsAtIndexPathsWithRowAnimation({top}, platform::TableViewRowAnimation::Fade);
    else
        table->insertRowsAtIndexPathsWithRowAnimation({top}, platform::TableViewRowAnimation::Top);
    table->selectRowAtIndexPathAnimatedScrollPosition(top, true,
                                                      platform::TableViewScrollPosition::Middle);
    std::weak_ptr<TRBackupAndRestoreViewController> weak =
        selfAs<TRBackupAndRestoreViewController>();
    // The new row stays marked for a second to catch the eye. The weak pointer lets the screen
    // close in the meantime.
    platform::DispatchQueue::main()->after(1.0, [weak, top] {
        if (auto self = weak.lock())
            self->deselectRow(top);
    });
}

// --- Row operations --------------------------------------------------------------

void TRBackupAndRestoreViewController::deselectRow(platform::IndexPath indexPath) {
    if (auto* table = tableView())
        table->deselectRowAtIndexPathAnimated(indexPath, true);
}

// Puts the row's sheet together from the state of its item at the moment of the tap. The handlers
// carry the item itself along with the index path, since the list can change while the sheet is
// open.
void TRBackupAndRestoreViewController::showOperationsForRowAtIndexPath(
    platform::IndexPath indexPath) {
    auto& list = listOfSection(indexPath.section);
    // Also catches the placeholder row, which has no item behind it.
    if (indexPath.row < 0 || indexPath.row >= int64_t(list.size()))
        return;
    // A copy of the shared pointer: the item stays valid even if the query takes it out of the
    // list before an action is chosen.
    Item item = list[size_t(indexPath.row)];
    const bool cloud = indexPath.section == SectionCloud;
    std::weak_ptr<TRBackupAndRestoreViewController> weak =
        selfAs<TRBackupAndRestoreViewController>();
    // Turns a member function into a handler for the sheet, with the item and row bound to it and
    // the screen held weakly.
    auto act = [weak, item, indexPath](
                   void (TRBackupAndRestoreViewController::*op)(const Item&, platform::IndexPath)) {
        return [weak, item, indexPath, op] {
            if (auto self = weak.lock())
                (self.get()->*op)(item, indexPath);
        };
    };
    // A cloud entry not on this device gets Download and Delete. An uploaded one that is here gets
    // Restore, Delete Local and Delete, and while it is downloading it loses Restore. A file in
    // Documents gets Restore and Delete.
    KSPopAlertActions actions;
    if (cloud && item->isNotDownloaded() && !item->isDownloading())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            bsBackupText("Download"), act(&TRBackupAndRestoreViewController::downloadItem)));
    // Restoring reads the file from this device, so it has to be there in full.
    if (!item->isNotDownloaded() && !item->isDownloading())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            bsBackupText("Backup_Operation_Restore"),
            act(&TRBackupAndRestoreViewController::restoreItem)));
    if (cloud && (!item->isNotDownloaded() || item->isDownloading()) && item->isUploaded())
        actions.push_back(KSPopAlertAction::actionWithTitleHandler(
            bsBackupText("Backup_Operation_Delete_Local"), [weak, item, indexPath] {
                if (auto self = weak.lock())
                    self->confirmDeleteItem(item, indexPath, true);
            }));
    actions.push_back(KSPopAlertAction::actionWithTitleStyleHandler(
        bsBackupText("Backup_Operation_Delete"), KSPopAlertActionStyleDestructive,
        [weak, item, indexPath] {
            if (auto self = weak.lock())
                self->confirmDeleteItem(item, indexPath, false);
        }));
    std::shared_ptr<platform::View> anchor;
    if (auto* table = tableView())
        anchor = table->cellForRowAtIndexPath(indexPath);
    // The cancel handler only takes the selection off. The chosen actions see to that themselves,
    // some of them after a further question or when their work is done.
    KSPopAlertController::showActionSheetWithTitleActionsOnCancelOnCompleteInViewControllerAtView(
        KSFormat(bsBackupText("Backup_Operations_Title"), bsItemFileName(item)), actions,
        [weak, indexPath] {
            if (auto self = weak.lock())
                self->deselectRow(indexPath);
        },
        nullptr, this, anchor);
}

void TRBackupAndRestoreViewController::downloadItem(const Item& item,
                                                    platform::IndexPath indexPath) {
    KSError error;
    // Only a started download marks the item. From then on the query's updates carry its progress
    // and its end; a failed start is logged and leaves the item as it was, so that it can be tried
    // again.
    if (item->url() &&
        TRCloudMetadataQuery::startDownloadingUbiquitousItemAtURL(*item->url(), &error))
        item->setIsDownloading(true);
    else
        KSLogError("Can not download iCloud file at path: %@, error: %@", bsItemPath(item),
                   error.description());
    deselectRow(indexPath);
    if (auto* table = tableView())
        table->reloadRowsAtIndexPathsWithRowAnimation({indexPath},
                                                      platform::TableViewRowAnimation::None);
}

void TRBackupAndRestoreViewController::restoreItem(const Item& item,
                                                   platform::IndexPath indexPath) {
    std::weak_ptr<TRBackupAndRestoreViewController> weak =
        selfAs<TRBackupAndRestoreViewController>();
    // The flag of the size run current at this moment. The restore sets it when it starts, so that
    // the folder is not being summed up while it is restored.
    auto quit = quitCalculating_;
    restoreWithFileAtPathByViewControllerCompletion(
        bsItemPath(item), selfAs<TRBackupAndRestoreViewController>(),
        [weak, indexPath](bool cancelled) {
            auto self = weak.lock();
            if (!self)
                return;
            self->deselectRow(indexPath);
            // The user data may be different now, so the size shown on the button is worked out
            // afresh.
            if (!cancelled)
                self->startCalculatingCurrentTRDirSize();
        },
        [quit] { quit->store(true); });
}

// Both ways of deleting pass through this question. localOnly picks the wording as well as the
// action: evictItem for the local copy, deleteItem for the file itself.
void TRBackupAndRestoreViewController::confirmDeleteItem(const Item& item,
                                                         platform::IndexPath indexPath,
                                                         bool localOnly) {
    std::weak_ptr<TRBackupAndRestoreViewController> weak =
        selfAs<TRBackupAndRestoreViewController>();
    auto deselect = [weak, indexPath] {
        if (auto self = weak.lock())
            self->deselectRow(indexPath);
    };
    KSPopAlertController::
        showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonDestructiveButtonTitleOnClickedDestrDuctiveButtonInViewController(
            bsBackupText("Backup_Operation_Delete_Confirm_TT"),
            bsBackupText(localOnly ? "Backup_Operation_Delete_Local_Confirm_MSG"
                                   : "Backup_Operation_Delete_Confirm_MSG"),
            KSPopAlertController::defaultCancelButtonTitle(), deselect, bsBackupText("Delete"),
            [weak, item, indexPath, localOnly] {
                auto self = weak.lock();
                if (!self)
                    return;
                if (localOnly)
                    self->evictItem(item, indexPath);
                else
                    self->deleteItem(item, indexPath);
            },
            this);
}

void TRBackupAndRestoreViewController::evictItem(const Item& item, platform::IndexPath indexPath) {
    // The cloud keeps the file; only the copy on this device goes. The
    // query stand-in learns it as the cloud would report it.
    if (!item->url() || !fs::exists(bsItemPath(item))) {
        // Reached when the item has no URL or its file is not on this device. The row stays
        // selected until the alert is closed.
        KSLogError("Can not remove iCloud local file at path: %@, error: %@", bsItemPath(item),
                   std::string("No such file"));
        std::weak_ptr<TRBackupAndRestoreViewController> weak =
            selfAs<TRBackupAndRestoreViewController>();
        KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
            std::nullopt,
            KSFormat(bsBackupText("Backup_Operation_Delete_Failed_MSG"), bsItemFileName(item)),
            [weak, indexPath] {
                if (auto self = weak.lock())
                    self->deselectRow(indexPath);
            },
            this);
        return;
    }
    // The list is not touched here. The row changes when applyQueryResults reads this state:
    // uploaded but not downloaded, which turns the entry back into one to download.
    TRCloudQueryResult state;
    state.item.url = *item->url();
    state.item.downloadingStatus = TRCloudDownloadingStatus::NotDownloaded;
    state.item.isUploaded = true;
    TRCloudMetadataQuery::setScriptedState(*item->url(), state);
    deselectRow(indexPath);
}

void TRBackupAndRestoreViewController::deleteItem(const Item& item, platform::IndexPath indexPath) {
    std::weak_ptr<TRBackupAndRestoreViewController> weak =
        selfAs<TRBackupAndRestoreViewController>();
    // The path is worked out before the work leaves for the background queue, which then needs
    // nothing but its own copies.
    const std::string path = bsItemPath(item);
    const int64_t section = indexPath.section;
    platform::DispatchQueue::global()->async([weak, item, indexPath, path, section] {
        std::error_code ec;
        const bool removed = fs::remove(path, ec);
        // remove returns false without an error when the file was not there, so that case gets its
        // reason spelled out here.
        std::string reason = ec ? ec.message() : std::string("No such file");
        platform::DispatchQueue::main()->async([weak, item, indexPath, path, section, removed,
                                                reason] {
            auto self = weak.lock();
            if (!self)
                return;
            if (removed) {
                // Found by the item and not by its row, because the list may have changed while
                // the file was being removed.
                self->removeItemFromList(item, section);
                // Sent after the entry has left the list, so that the update it leads to has no
                // row left to take away for this file.
                if (section == SectionCloud)
                    TRCloudMetadataQuery::postUpdate();
                return;
            }
            KSLogError("Can not remove file at path: %@, error: %@", path, reason);
            KSPopAlertController::showAlertWithTitleMessageCompletionInViewController(
                std::nullopt,
                KSFormat(bsBackupText("Backup_Operation_Delete_Failed_MSG"), bsItemFileName(item)),
                [weak, indexPath] {
                    if (auto s = weak.lock())
                        s->deselectRow(indexPath);
                },
                self.get());
        });
    });
}

void TRBackupAndRestoreViewController::removeItemFromList(const Item& item, int64_t section) {
    auto& list = listOfSection(section);
    // Compares the shared pointers, so it finds this very object and not another with the same
    // URL. After a reload the list holds new objects, and the method then returns without touching
    // the table.
    auto at = std::find(list.begin(), list.end(), item);
    if (at == list.end())
        return;
    // Worked out before the erase, which makes the iterator invalid.
    const int64_t row = int64_t(at - list.begin());
    list.erase(at);
    auto* table = tableView();
    if (!table)
        return;
    // The last entry gives way to the placeholder: the section goes from one row to one row, so it
    // is reloaded and no row is deleted.
    if (list.empty())
        table->reloadSectionsWithRowAnimation({section}, platform::TableViewRowAnimation::Fade);
    else
        table->deleteRowsAtIndexPathsWithRowAnimation({platform::IndexPath{section, row}},
                                                      platform::TableViewRowAnimation::Fade);
}

// --- Table -----------------------------------------------------------------------

int64_t TRBackupAndRestoreViewController::numberOfSectionsInTableView(platform::TableView&) {
    return hasCloudSection() ? 3 : 2;
}

int64_t TRBackupAndRestoreViewController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                         int64_t section) {
    if (section == SectionButton)
        return 1;
    // An empty list still counts as one row, for the placeholder. The inserts, deletions and
    // reloads elsewhere in this class are chosen to agree with this count.
    return std::max<int64_t>(1, int64_t(listOfSection(section).size()));
}

std::optional<std::string>
TRBackupAndRestoreViewController::tableViewTitleForHeaderInSection(platform::TableView&,
                                                                   int64_t section) {
    if (section == SectionDocuments)
        return bsBackupText("Backup_Section_Header_Doc");
    if (section == SectionCloud)
        return bsBackupText("Backup_Section_Header_iCloud");
    return std::nullopt;
}

std::optional<std::string>
TRBackupAndRestoreViewController::tableViewTitleForFooterInSection(platform::TableView&,
                                                                   int64_t section) {
    if (section == SectionCloud && !query_)
        return bsBackupText("MyMap_Add_iCloud_Unavailable");
    return std::nullopt;
}

bool TRBackupAndRestoreViewController::tableViewShowSperatorLineInHeaderOfSection(
    platform::TableView&, int64_t section) {
    return section != SectionButton;
}

std::shared_ptr<platform::TableViewCell>
TRBackupAndRestoreViewController::tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                 platform::IndexPath indexPath) {
    if (indexPath.section == SectionButton) {
        // Made once and kept, not taken from the reuse pool, because refreshButtonCell writes to
        // this cell directly each time a size arrives.
        if (!buttonCell_) {
            buttonCell_ = TRButtonCell::cellWithTitleButtonBackgroundStyleButtonIDDelegate(
                std::string(), 0, 0, selfAs<TRBackupAndRestoreViewController>());
        }
        refreshButtonCell();
        return buttonCell_;
    }
    const auto& list = listOfSection(indexPath.section);
    // No item behind the row means that the list is empty. The placeholder says so, or says that
    // the cloud cannot be reached when its section has no query.
    if (indexPath.row < 0 || indexPath.row >= int64_t(list.size())) {
        auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
            tableView.dequeueReusableCellWithIdentifier(bsKPlaceholderReuse));
        if (!cell)
            cell = std::make_shared<TRSimpleCell>(std::string(bsKPlaceholderReuse));
        cell->textLabel()->setTextAlignment(platform::TextAlignment::Center);
        cell->textLabel()->setTextColor(
            TRUIResourceManager::currentScheme().cellDisabledTitleColor());
        cell->textLabel()->setText(bsBackupText(indexPath.section == SectionCloud && !query_
                                                    ? "MyMap_Add_iCloud_Unavailable_TT"
                                                    : "Backup_Section_Empty_Cell_title"));
        // Goes with tableViewWillSelectRowAtIndexPath, which refuses the selection: the
        // placeholder neither lights up nor opens a sheet.
        cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
        return cell;
    }
    const char* reuse = indexPath.section == SectionCloud ? bsKCloudReuse : bsKDocumentReuse;
    auto cell = std::dynamic_pointer_cast<TRDocumentItemCell>(
        tableView.dequeueReusableCellWithIdentifier(reuse));
    if (!cell)
        cell = std::make_shared<TRDocumentItemCell>(platform::TableViewCellStyle::Subtitle,
                                                    std::string(reuse));
    cell->setItem(nullptr);
    cell->setItem(list[size_t(indexPath.row)]);
    return cell;
}

double
TRBackupAndRestoreViewController::tableViewHeightForRowAtIndexPath(platform::TableView&,
                                                                   platform::IndexPath indexPath) {
    return indexPath.section == SectionButton ? TRButtonCell::defaultHeight() : kListRowHeight;
}

std::optional<platform::IndexPath>
TRBackupAndRestoreViewController::tableViewWillSelectRowAtIndexPath(platform::TableView&,
                                                                    platform::IndexPath indexPath) {
    // The button section is let through before its list is asked for, since listOfSection would
    // answer with the Documents list, and an empty one would block the button's row.
    if (indexPath.section != SectionButton && listOfSection(indexPath.section).empty())
        return std::nullopt;
    return indexPath;
}

void TRBackupAndRestoreViewController::tableViewDidSelectRowAtIndexPath(
    platform::TableView&, platform::IndexPath indexPath) {
    if (indexPath.section == SectionButton) {
        // A tap on the button itself arrives through buttonCellDidTap. Selecting the row around it
        // starts nothing, and the mark is taken off again.
        deselectRow(indexPath);
        return;
    }
    showOperationsForRowAtIndexPath(indexPath);
}
