#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "documents/picker/DocumentPickerTestSupport.h"
#include "documents/picker/TRCloudMetadataQuery.h"
#include "documents/picker/TRDocumentItemCell.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "documents/picker/TRFooterCell.h"
#include "foundation/files/KSiCloud.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/text/KSURLExtension.h"
#include "io/import/TRUserItemImportDAO.h"
#include "platform/NotificationCenter.h"
#include "ui/TableView.h"

using platform::IndexPath;
using platform::NotificationCenter;

namespace {

std::vector<std::string> titlesOf(const std::vector<TRDocumentItemPtr>& items) {
    std::vector<std::string> titles;
    for (const auto& item : items)
        titles.push_back(item->title().value_or(""));
    return titles;
}

std::string jpegBytes(uint32_t width, uint32_t height) {
    KSImage image(width, height, std::vector<uint8_t>(size_t(width) * height * 4, 200));
    auto bytes = KSImageCodecEncodeJPEG(image, {}, 0.8f, false);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class PickerDelegate : public TRDocumentPickerViewControllerDelegate {
public:
    void documentPickerViewControllerDidPickDocument(TRDocumentPickerViewController&,
                                                     const TRDocumentItemPtr& document) override {
        picked.push_back(document->title().value_or(""));
    }
    void documentPickerViewControllerDidCancel(TRDocumentPickerViewController&) override {
        ++cancels;
    }
    std::vector<std::string> picked;
    int cancels = 0;
};

class DocumentPickerTest : public DocumentPickerScreenTest {
protected:
    std::shared_ptr<TRDocumentPickerViewController>
    pushPicker(TRDocumentPickerViewController::EnableBlock filter = nullptr,
               const std::shared_ptr<PickerDelegate>& delegate = nullptr) {
        auto picker = std::make_shared<TRDocumentPickerViewController>(
            TRDocumentPickerContentTypeLocal, false, std::move(filter), delegate);
        root->pushViewControllerAnimated(picker, false);
        driver->advance(0.5);
        EXPECT_TRUE(driveUntil([&] { return !picker->isShowingBusyScreen(); }));
        driver->advance(0.5);
        return picker;
    }
    std::shared_ptr<TRDocumentItemCell> rowCell(TRDocumentPickerViewController& picker,
                                                int64_t row) {
        return std::dynamic_pointer_cast<TRDocumentItemCell>(
            picker.tableView()->cellForRowAtIndexPath(IndexPath{0, row}));
    }
    void tapRow(TRDocumentPickerViewController& picker, int64_t row) {
        auto cell = picker.tableView()->cellForRowAtIndexPath(IndexPath{0, row});
        ASSERT_NE(cell, nullptr);
        driver->tap(middleOf(*cell));
        driver->advance(0.5);
    }
};

} // namespace

// Folders before files, both in a file browser's order; hidden entries and
// the log folder are never listed.
TEST_F(DocumentPickerTest, ListsFoldersFirstInNaturalOrderWithoutHiddenOrLogFolder) {
    KSSetupApplicationEventLog(std::string("common.log"));
    auto logFile = KSApplicationEventLogFilePath();
    ASSERT_TRUE(logFile);
    std::filesystem::create_directories(std::filesystem::path(*logFile).parent_path());
    writeFile("File10.gpx", "<gpx/>");
    writeFile("File9.gpx", "<gpx/>");
    writeFile(".hidden", "x");
    std::filesystem::create_directories(documents + "/b");
    std::filesystem::create_directories(documents + "/A");
    auto list =
        TRDocumentPickerViewController::documentListFromDirURL(KSURL::fileURLWithPath(documents));
    ASSERT_TRUE(list);
    EXPECT_EQ(titlesOf(*list), (std::vector<std::string>{"A", "b", "File9.gpx", "File10.gpx"}));
    EXPECT_EQ((*list)[2]->fileSize(), 6u);
    EXPECT_TRUE((*list)[2]->modificationDate());
    EXPECT_FALSE(TRDocumentPickerViewController::documentListFromDirURL("https://example.org/"));
    KSFileLog::setApplicationEventLog(nullptr);
}

// The detail line of a row: the picture size, the invalid description (the
// row disabled under a filter), the size where there is no detail, and the
// cloud progress.
TEST_F(DocumentPickerTest, RowDetailLines) {
    TRUserItemImportDAO::bindDocumentItemMetadataReader();
    writeFile("photo.jpg", jpegBytes(640, 480));
    writeFile("broken.jpg", "not a picture at all");
    writeFile("notes.xyz", std::string(2048, 'n'));
    auto picker = pushPicker([](const TRDocumentItemPtr&) { return true; });
    ASSERT_EQ(titlesOf(picker->itemList()),
              (std::vector<std::string>{"broken.jpg", "notes.xyz", "photo.jpg"}));
    ASSERT_TRUE(driveUntil([&] {
        auto broken = rowCell(*picker, 0);
        auto photo = rowCell(*picker, 2);
        return broken && photo && photo->detailTextLabel()->text() == "640 x 480" &&
               !broken->isEnabled();
    }));
    auto broken = rowCell(*picker, 0);
    EXPECT_EQ(broken->detailTextLabel()->text(), localized("Import_Image_Invalid"));
    EXPECT_FALSE(picker->tableView()->cellForRowAtIndexPath(IndexPath{0, 0})->isSelected());

    auto notes = rowCell(*picker, 1);
    EXPECT_FALSE(notes->fileSizeLabel()->text().empty());

    struct Case {
        float progress;
        std::string detail;
    };
    const std::string word = localized("iCloud_Downloading");
    for (const Case& c : {Case{0, "[" + word + "]"}, Case{0.42f, "[" + word + "42%]"}}) {
        TRDocumentItemCell cell(platform::TableViewCellStyle::Subtitle, "doc.cell");
        auto item =
            TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(documents + "/notes.xyz"));
        item->setIsFromiCloud(true);
        item->setIsDownloading(true);
        item->setDownloadingProgress(c.progress);
        cell.setItem(item);
        EXPECT_EQ(cell.detailTextLabel()->text(), c.detail);
    }
    // Without any detail text, the size stands in the detail's place.
    TRDocumentItemCell cell(platform::TableViewCellStyle::Subtitle, "doc.cell");
    cell.setFrame(platform::Rect{0, 0, 390, 56});
    cell.setFileSizeNumber(2048);
    cell.setDetailText(std::nullopt);
    cell.layoutIfNeeded();
    EXPECT_TRUE(cell.detailIsEmpty());
    EXPECT_EQ(cell.fileSizeLabel()->frame().x, cell.detailTextLabel()->frame().x);
}

// A package's description stands in its row while it is local; the same
// file in the cloud shows its date. (The package reader itself is io's: a
// reader of the same answer stands in for it here.)
TEST_F(DocumentPickerTest, PackageDescriptionOnlyForLocalFiles) {
    TRDocumentItem::setMetadataReader([](const std::string& path, KSError*) {
        platform::Dictionary metadata;
        if (path.size() > 4 && path.substr(path.size() - 4) == ".trz")
            metadata[TRDocumentItemMetadataDescriptionKey] = platform::Value("Spring survey");
        return std::optional<platform::Dictionary>(metadata);
    });
    writeFile("survey.trz", std::string(300, 't'));
    const std::string url = KSURL::fileURLWithPath(documents + "/survey.trz");
    for (bool cloud : {false, true}) {
        auto item = TRDocumentItem::itemWithFileURL(url);
        ASSERT_TRUE(item);
        item->setIsFromiCloud(cloud);
        ASSERT_TRUE(item->getMetadatasFromFile(nullptr));
        TRDocumentItemCell cell(platform::TableViewCellStyle::Subtitle, "doc.cell");
        cell.setItem(item);
        const auto date = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
            item->modificationDate(), std::nullopt, 2);
        EXPECT_EQ(cell.detailTextLabel()->text(), cloud ? date.value_or("") : "Spring survey");
    }
    TRUserItemImportDAO::bindDocumentItemMetadataReader();
}

// A file copied in appears at its sorted place, a removed one goes, and
// the footer follows whether the list is empty.
TEST_F(DocumentPickerTest, WatchesTheListedFolder) {
    auto picker = pushPicker();
    EXPECT_TRUE(picker->itemList().empty());
    EXPECT_EQ(picker->shownFooterText(), localized("Import_File_List_Footer_NoData"));
    writeFile("b.gpx", "<gpx/>");
    ASSERT_TRUE(driveUntil([&] { return picker->itemList().size() == 1; }));
    EXPECT_EQ(picker->shownFooterText(), localized("Import_File_List_Footer"));
    writeFile("a.gpx", "<gpx/>");
    ASSERT_TRUE(driveUntil([&] { return picker->itemList().size() == 2; }));
    EXPECT_EQ(titlesOf(picker->itemList()), (std::vector<std::string>{"a.gpx", "b.gpx"}));
    EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 2);
    std::filesystem::remove(documents + "/a.gpx");
    std::filesystem::remove(documents + "/b.gpx");
    ASSERT_TRUE(driveUntil([&] { return picker->itemList().empty(); }));
    EXPECT_EQ(picker->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(picker->shownFooterText(), localized("Import_File_List_Footer_NoData"));
}

// Refused files cannot be chosen, folders can; a file closes the screen
// with (document, NO); going up selects the folder just left for 1 s; back
// reports (nil, YES) and the cancel call.
TEST_F(DocumentPickerTest, PickingFolderFileAndBack) {
    writeFile("trip/inner.kml", "<kml/>");
    writeFile("refused.gpx", "<gpx/>");
    writeFile("wanted.kml", "<kml/>");
    auto delegate = std::make_shared<PickerDelegate>();
    std::vector<std::pair<std::string, bool>> calls;
    auto picker = pushPicker(
        [](const TRDocumentItemPtr& item) { return item->title() != std::string("refused.gpx"); },
        delegate);
    picker->setPickCompletionBlock([&](const TRDocumentItemPtr& document, bool cancelled) {
        calls.emplace_back(document ? document->title().value_or("") : "nil", cancelled);
    });
    ASSERT_EQ(titlesOf(picker->itemList()),
              (std::vector<std::string>{"trip", "refused.gpx", "wanted.kml"}));
    EXPECT_FALSE(rowCell(*picker, 1)->isEnabled());
    tapRow(*picker, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(navigation->topViewController(), picker);

    tapRow(*picker, 0);
    ASSERT_TRUE(driveUntil([&] { return !picker->isShowingBusyScreen(); }));
    EXPECT_EQ(titlesOf(picker->itemList()), (std::vector<std::string>{"inner.kml"}));
    EXPECT_EQ(picker->pickerHeader()->hierarchyView()->countOfItems(), 2u);

    picker->pickerHeader()->onClickUpperButton();
    ASSERT_TRUE(driveUntil([&] { return picker->itemList().size() == 3; }));
    driver->advance(0.1);
    EXPECT_EQ(picker->tableView()->indexPathForSelectedRow(), (IndexPath{0, 0}));
    driver->advance(1.2);
    EXPECT_FALSE(picker->tableView()->indexPathForSelectedRow());

    tapRow(*picker, 2);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"wanted.kml", false}}));
    EXPECT_EQ(delegate->picked, (std::vector<std::string>{"wanted.kml"}));
    EXPECT_EQ(navigation->topViewController(), root);

    auto again = pushPicker(nullptr, delegate);
    again->setPickCompletionBlock([&](const TRDocumentItemPtr& document, bool cancelled) {
        calls.emplace_back(document ? "doc" : "nil", cancelled);
    });
    again->onClickBackOperation();
    driver->advance(0.5);
    EXPECT_EQ(calls.back(), (std::pair<std::string, bool>{"nil", true}));
    EXPECT_EQ(delegate->cancels, 1);
}

namespace {

class LongPressPicker : public TRDocumentPickerViewController {
public:
    using TRDocumentPickerViewController::TRDocumentPickerViewController;
    void handleDidLongPressDocument(const TRDocumentItemPtr& document) override {
        pressed.push_back(document->title().value_or(""));
    }
    std::vector<std::string> pressed;
};

} // namespace

// A file focused from outside is selected for a second; a long press on a
// row, even a refused one, selects it and hands its entry to the hook.
TEST_F(DocumentPickerTest, FocusFromOutsideAndLongPress) {
    writeFile("a.kml", "<kml/>");
    writeFile("refused.gpx", "<gpx/>");
    auto picker = std::make_shared<LongPressPicker>(
        TRDocumentPickerContentTypeLocal, false,
        [](const TRDocumentItemPtr& item) { return item->type() != TRDocumentItemTypeGPX; },
        nullptr);
    root->pushViewControllerAnimated(picker, false);
    ASSERT_TRUE(driveUntil([&] { return picker->itemList().size() == 2; }));
    driver->advance(0.5);

    picker->returnToLocalDocumentRootAndFocusAtFilePath(documents + "/refused.gpx");
    ASSERT_TRUE(
        driveUntil([&] { return picker->tableView()->indexPathForSelectedRow().has_value(); }));
    EXPECT_EQ(picker->tableView()->indexPathForSelectedRow(), (IndexPath{0, 1}));
    driver->advance(1.2);
    EXPECT_FALSE(picker->tableView()->indexPathForSelectedRow());

    auto cell = picker->tableView()->cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_TRUE(cell);
    const uint64_t finger = driver->touchDown(middleOf(*cell));
    driver->advance(1.0);
    driver->touchUp(finger);
    driver->advance(0.5);
    EXPECT_EQ(picker->pressed, (std::vector<std::string>{"refused.gpx"}));
    EXPECT_EQ(navigation->topViewController(), picker);
}

// The online list keeps the document's order, "FOLDER" is a folder, valid
// escapes stay as they are, entries not on the web are dropped; a wrong
// root or no body gives the alerts' keys.
TEST(DocumentPickerOnlineList, ParsesEntriesAndRefusesOthers) {
    const std::string xml =
        "<documents>"
        "<document><sourceUrl>http://maps.example.org/z%20one.xml</sourceUrl><name>Zed</name>"
        "<description>First</description><type>map</type></document>"
        "<document><sourceUrl>http://maps.example.org/more list.xml</sourceUrl><name>Alpha</name>"
        "<description>Second</description><type>FOLDER</type></document>"
        "<document><sourceUrl>file:///etc/passwd</sourceUrl><name>Local</name>"
        "<type>map</type></document>"
        "<document><sourceUrl>FILE:///etc</sourceUrl><name>Dir</name>"
        "<type>folder</type></document>"
        "<document><sourceUrl>ftp://x.example/a.xml</sourceUrl><name>Ftp</name></document>"
        "</documents>";
    std::string alert;
    auto list = TRDocumentPickerViewController::documentListFromOnlineXML(xml, &alert);
    ASSERT_TRUE(list);
    ASSERT_EQ(titlesOf(*list), (std::vector<std::string>{"Zed", "Alpha"}));
    EXPECT_EQ((*list)[0]->url(), std::string("http://maps.example.org/z%20one.xml"));
    EXPECT_EQ((*list)[0]->type(), TRDocumentItemTypeOnlineMap);
    EXPECT_EQ((*list)[0]->subtitle(), std::string("First"));
    EXPECT_EQ((*list)[1]->url(), std::string("http://maps.example.org/more%20list.xml"));
    EXPECT_EQ((*list)[1]->type(), TRDocumentItemTypeFolder);

    struct Case {
        std::optional<std::string> body;
        std::string alertKey;
    };
    for (const Case& c : {Case{"<doc><document/></doc>", "Document_Picker_Online_InvalidData"},
                          Case{std::string(), "Document_Picker_Online_NoData"},
                          Case{std::nullopt, "Document_Picker_Online_NoData"}}) {
        std::string key;
        EXPECT_FALSE(TRDocumentPickerViewController::documentListFromOnlineXML(c.body, &key));
        EXPECT_EQ(key, c.alertKey);
    }
    std::string none;
    auto empty = TRDocumentPickerViewController::documentListFromOnlineXML("<documents/>", &none);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A footer of many lines is at most 320 high plus the top padding.
TEST(DocumentPickerFooter, LongTextIsCappedAndEmptyTextIsThePaddingAlone) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "A long explanation of where files come from. ";
    const auto padding = TRFooterCell::defaultEdgePadding();
    EXPECT_EQ(TRFooterCell::bestHeightThatFitsWidthTextEdgePadding(390, text, padding), 326);
    EXPECT_EQ(TRFooterCell::bestHeightThatFitsWidthTextEdgePadding(390, std::string(), padding), 6);
    EXPECT_EQ(TRFooterCell::bestHeightThatFitsWidthTextEdgePadding(20, text, padding), 6);
    const double one = TRFooterCell::bestHeightThatFitsWidthTextEdgePadding(390, "Short", padding);
    EXPECT_GT(one, 6);
    EXPECT_LT(one, 40);
}

// An unknown cloud container lists nothing and says iCloud is unavailable
// until the root-change notification; then the container's documents are
// listed and their transfers shown as the query reports them.
TEST_F(DocumentPickerTest, CloudDocumentsFollowTheRootAndTheQuery) {
    KSiCloud::setContainerLookup(nullptr);
    NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification);
    driveUntil([] { return false; }, 20);
    ASSERT_FALSE(KSiCloud::rootURL());
    auto picker = std::make_shared<TRDocumentPickerViewController>(
        TRDocumentPickerContentTypeiCloud, true, nullptr, nullptr);
    root->pushViewControllerAnimated(picker, false);
    driver->advance(0.5);
    EXPECT_TRUE(picker->itemList().empty());
    EXPECT_EQ(picker->shownFooterText(), localized("MyMap_Add_iCloud_Unavailable"));

    const std::string container = platform::paths::temporary() + "/cloud-container";
    std::filesystem::create_directories(container + "/Documents/Archive");
    std::ofstream(container + "/Documents/Farm plots.kmz") << std::string(4096, 'k');
    KSiCloud::setContainerLookup([container] { return container; });
    NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification);
    ASSERT_TRUE(driveUntil([&] { return picker->itemList().size() == 2; }));
    EXPECT_EQ(titlesOf(picker->itemList()),
              (std::vector<std::string>{"Archive", "Farm plots.kmz"}));
    EXPECT_TRUE(picker->itemList()[1]->isFromiCloud());
    EXPECT_EQ(picker->shownFooterText(), localized("Import_iCloud_Default_Footer"));

    TRCloudQueryResult downloading;
    downloading.item.isDownloading = true;
    downloading.item.downloadingStatus = TRCloudDownloadingStatus::NotDownloaded;
    downloading.downloadedPercent = 42;
    const std::string url = KSURL::fileURLWithPath(container + "/Documents/Farm plots.kmz");
    // Not downloaded first: the row offers the download button, whose tap
    // starts the download.
    TRCloudQueryResult notDownloaded;
    notDownloaded.item.downloadingStatus = TRCloudDownloadingStatus::NotDownloaded;
    TRCloudMetadataQuery::setScriptedState(url, notDownloaded);
    ASSERT_TRUE(driveUntil([&] { return picker->itemList()[1]->isNotDownloaded(); }));
    auto row = rowCell(*picker, 1);
    ASSERT_TRUE(row && row->accessoryView());
    driver->tap(middleOf(*row->accessoryView()));
    driver->advance(0.5);
    EXPECT_TRUE(picker->itemList()[1]->isDownloading());
    EXPECT_EQ(rowCell(*picker, 1)->detailTextLabel()->text(),
              "[" + localized("iCloud_Downloading") + "]");
    TRCloudMetadataQuery::setScriptedState(url, downloading);
    const std::string expected = "[" + localized("iCloud_Downloading") + "42%]";
    ASSERT_TRUE(driveUntil([&] {
        auto cell = rowCell(*picker, 1);
        return cell && cell->detailTextLabel()->text() == expected;
    }));
    EXPECT_TRUE(picker->itemList()[1]->isDownloading());
    TRCloudMetadataQuery::clearScriptedStates();
    KSiCloud::setContainerLookup(nullptr);
}

namespace {

// Answers one request on 127.0.0.1 with the given raw bytes (none: closes
// at once), then stops.
class OneAnswerServer {
public:
    explicit OneAnswerServer(std::optional<std::string> answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 1);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            if (answer_)
                ::send(client, answer_->data(), answer_->size(), MSG_NOSIGNAL);
            ::close(client);
        });
    }
    ~OneAnswerServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    static std::string ok(const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    std::optional<std::string> answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace

// The online list read over a real socket: a list, a wrong root, an empty
// body and a connection closed without an answer.
TEST(DocumentPickerOnlineList, ReadsTheListOverHTTP) {
    struct Case {
        std::optional<std::string> answer;
        std::vector<std::string> titles;
        std::string alertKey;
    };
    const Case cases[] = {
        {OneAnswerServer::ok("<documents><document><sourceUrl>http://x.example/a%20b.xml"
                             "</sourceUrl><name>Topo</name><description>d</description>"
                             "<type>map</type></document></documents>"),
         {"Topo"},
         ""},
        {OneAnswerServer::ok("<doc/>"), {}, "Document_Picker_Online_InvalidData"},
        {OneAnswerServer::ok(""), {}, "Document_Picker_Online_NoData"},
        {std::nullopt, {}, "Document_Picker_Online_NoData"},
    };
    for (const Case& c : cases) {
        OneAnswerServer server(c.answer);
        std::string alertKey;
        auto items = TRDocumentPickerViewController::onlineListFromURL(server.url("/samples.xml"),
                                                                       &alertKey);
        EXPECT_EQ(titlesOf(items), c.titles);
        EXPECT_EQ(alertKey, c.alertKey);
    }
}
