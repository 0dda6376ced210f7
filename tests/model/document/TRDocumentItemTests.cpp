/*
 * Checks document entries from their creation out of a file, a cloud record or a plain URL,
 * through the one-time metadata read, to the icon and text shown for them. The metadata reader is
 * a single process-wide function: the fixture installs a counting one before each of its tests and
 * removes it afterwards. Tests set the answer first and then let the entry read. Metadata are
 * absent until that read and a dictionary after it, even an empty one, which is how an entry knows
 * not to read again. Typed readers, the validity check and the list icon draw on that dictionary.
 */
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "platform/Paths.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using tervio::test::ErrorLogCapture;
using tervio::test::ScreenScale;

// Creates the file in the test home or overwrites one of the same name. Binary mode keeps the byte
// count equal to the content's length, and the temporary stream closes at the end of its
// statement, so the file is complete before the path is returned.
std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = platform::paths::join(tervio::test::testHome(), name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Counts the reads of the import front's metadata reader and answers the
// dictionary it is given.
class DocumentItemTest : public ::testing::Test {
protected:
    // The reader may run on two threads at once, so the path list is changed under the lock. The
    // tests write the answer without the lock and must therefore set it before any read starts.
    void SetUp() override {
        TRDocumentItem::setMetadataReader([this](const std::string& path, KSError*) {
            ++calls_;
            std::lock_guard guard(lock_);
            paths_.push_back(path);
            return answer_;
        });
    }
    // The installed reader captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { TRDocumentItem::setMetadataReader(nullptr); }

    // Returns an entry whose metadata have already been read. The file holds a single byte, since
    // the answer comes from the fixture and only the name matters for the type. Passing no
    // metadata makes the entry hold an empty dictionary.
    std::shared_ptr<TRDocumentItem> itemReading(const std::optional<Dictionary>& metadata,
                                                const std::string& name = "file.trz") {
        answer_ = metadata;
        auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(writeFile(name, "x")));
        EXPECT_TRUE(item && item->getMetadatasFromFile(nullptr));
        return item;
    }

    // Atomic because it is raised outside the lock and reads may overlap.
    std::atomic<int> calls_{0};
    std::mutex lock_;
    std::vector<std::string> paths_;
    // What the next read returns. No value stands for a file without metadata.
    std::optional<Dictionary> answer_;
};

TEST_F(DocumentItemTest, FileURLFactory) {
    // A path with no file behind it gives no entry at all, so callers have to check the result.
    EXPECT_FALSE(TRDocumentItem::itemWithFileURL(
        KSURL::fileURLWithPath(platform::paths::join(tervio::test::testHome(), "missing.kml"))));

    // The extension is in capitals: the type must be found regardless of case, while the title
    // keeps the name as written.
    std::string path = writeFile("Points.KML", std::string(1234, 'k'));
    auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title(), "Points.KML");
    EXPECT_EQ(item->type(), 7u);
    EXPECT_EQ(item->fileSize(), 1234u);
    EXPECT_EQ(item->url(), KSURL::fileURLWithPath(path));
    // Creating an entry does not read its metadata. That waits for the explicit call.
    EXPECT_FALSE(item->fileMetadatas());
    // The dates as another reader of the file system sees them.
    std::string mtime = tervio::test::runPython(
        "import os,sys; print(repr(os.stat(sys.stdin.read()).st_mtime))", path);
    ASSERT_TRUE(item->modificationDate());
    // The entry's dates count seconds since 1970, like st_mtime. The tolerance of a millisecond
    // leaves room for rounding in the conversions.
    EXPECT_NEAR(*item->modificationDate(), std::stod(mtime), 1e-3);
    ASSERT_TRUE(item->creationDate());
    EXPECT_LE(*item->creationDate(), *item->modificationDate() + 1e-3);

    // A folder keeps the type of its name: the picker marks folders itself.
    std::string folder = platform::paths::join(tervio::test::testHome(), "Trips");
    ASSERT_EQ(tervio::test::runCommand("mkdir '" + folder + "'").status, 0);
    auto folderItem = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(folder));
    ASSERT_TRUE(folderItem);
    EXPECT_EQ(folderItem->title(), "Trips");
    EXPECT_EQ(folderItem->type(), 0u);
}

TEST_F(DocumentItemTest, CloudMetadataFactory) {
    struct Case {
        std::string path;
        std::string contentType;
        TRCloudDownloadingStatus status;
        bool downloading;
        TRDocumentType type;
        bool notDownloaded;
        bool downloaded;
    };
    // The content type decides only for folders, which become type 1; the others get their type
    // from the file name. The two download flags are not opposites: the .kmz row has the status
    // Downloaded but is still being transferred, so both are false. Only a current file with no
    // transfer running counts as downloaded here.
    const Case cases[] = {
        {"/cloud/Trips", "public.folder", TRCloudDownloadingStatus::Current, false, 1, false, true},
        {"/cloud/Old", "public.directory", TRCloudDownloadingStatus::Current, false, 1, false,
         true},
        {"/cloud/roads.shp", "public.data", TRCloudDownloadingStatus::NotDownloaded, false, 14,
         true, false},
        {"/cloud/a b.kmz", "public.data", TRCloudDownloadingStatus::Downloaded, true, 8, false,
         false},
        {"/cloud/x.kml", "public.data", TRCloudDownloadingStatus::Current, false, 7, false, true},
    };
    for (const auto& c : cases) {
        // The entry is built from this record alone, so the paths need not exist on disk.
        TRCloudMetadataItem m;
        m.url = KSURL::fileURLWithPath(c.path);
        m.fileSystemName = KSString::lastPathComponent(c.path);
        m.contentType = c.contentType;
        m.creationDate = 100;
        m.contentChangeDate = 200;
        m.fileSize = 77;
        m.downloadingStatus = c.status;
        m.isDownloading = c.downloading;
        m.isUploaded = true;
        auto item = TRDocumentItem::itemWithMetadataItem(m);
        EXPECT_EQ(item->type(), c.type) << c.path;
        EXPECT_EQ(item->isNotDownloaded(), c.notDownloaded) << c.path;
        EXPECT_EQ(item->isDownloaded(), c.downloaded) << c.path;
        EXPECT_EQ(item->title(), m.fileSystemName);
        EXPECT_EQ(item->creationDate(), 100.0);
        EXPECT_EQ(item->modificationDate(), 200.0);
        EXPECT_EQ(item->fileSize(), 77u);
        EXPECT_TRUE(item->isUploaded());
        EXPECT_FALSE(item->isUploading());
        // The factory leaves this flag off even for a cloud record. Whoever lists the entry sets
        // it, as the next test does.
        EXPECT_FALSE(item->isFromiCloud());
    }
}

TEST_F(DocumentItemTest, UndownloadedCloudEntryNeverReads) {
    // The file really exists, so only the download state can keep the entry from reading it.
    std::string path = writeFile("Trip.kmz", "PK");
    TRCloudMetadataItem m;
    m.url = KSURL::fileURLWithPath(path);
    m.fileSystemName = "Trip.kmz";
    m.downloadingStatus = TRCloudDownloadingStatus::NotDownloaded;
    auto item = TRDocumentItem::itemWithMetadataItem(m);
    item->setIsFromiCloud(true);
    answer_ = Dictionary{{TRDocumentItemMetadataDescriptionKey, Value("trip")}};

    // Skipping the read still answers yes, but it must not mark the metadata as read. Otherwise
    // the entry could never pick them up after the download.
    EXPECT_TRUE(item->getMetadatasFromFile(nullptr));
    EXPECT_TRUE(item->getMetadatasFromFile(nullptr));
    EXPECT_EQ(calls_.load(), 0);
    EXPECT_FALSE(item->fileMetadatas());

    // Once downloaded, the entry reads its file.
    item->setIsNotDownloaded(false);
    EXPECT_TRUE(item->getMetadatasFromFile(nullptr));
    EXPECT_EQ(calls_.load(), 1);
    // The reader is given a plain file path, not the URL kept by the entry.
    EXPECT_EQ(paths_, std::vector<std::string>{path});
    EXPECT_EQ(item->fileMetadatas(), answer_);
}

TEST_F(DocumentItemTest, MetadataReadOnceEvenFromTwoThreads) {
    auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(writeFile("a.trz", "x")));
    ASSERT_TRUE(item);
    answer_ = Dictionary{{TRDocumentItemMetadataHasGUIDKey, Value(true)}};
    std::promise<void> go;
    // Both threads wait on this future before they read, which brings the two calls as close
    // together as possible.
    std::shared_future<void> start = go.get_future().share();
    auto read = [&] {
        start.wait();
        return item->getMetadatasFromFile(nullptr);
    };
    // The async policy forces a real thread for each read. With the default policy both could be
    // put off until get() and run one after the other, and nothing would overlap.
    auto a = std::async(std::launch::async, read);
    auto b = std::async(std::launch::async, read);
    go.set_value();
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_TRUE(item->getMetadatasFromFile(nullptr));
    // Three calls, one read. The thread that comes second must also answer yes and must not start
    // a read of its own.
    EXPECT_EQ(calls_.load(), 1);
    ASSERT_TRUE(item->fileMetadatas());
    EXPECT_TRUE(KSDictionary::hasGUID(*item->fileMetadatas()));
}

TEST_F(DocumentItemTest, NoMetadataCountsAsRead) {
    KSError error;
    // Replaces the fixture's reader with one that fails: it reports an error and returns no
    // dictionary.
    TRDocumentItem::setMetadataReader([this](const std::string&, KSError* e) {
        ++calls_;
        KSSetError(e, KSError("test", 9));
        return std::optional<Dictionary>();
    });
    auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(writeFile("b.xyz", "x")));
    // A failed read still answers yes. The caller learns of the failure through the error, and the
    // entry keeps an empty dictionary, which stops the next call from reading again.
    EXPECT_TRUE(item->getMetadatasFromFile(&error));
    EXPECT_EQ(error.code(), 9);
    EXPECT_EQ(item->fileMetadatas(), Dictionary{});
    EXPECT_TRUE(item->getMetadatasFromFile(nullptr));
    EXPECT_EQ(calls_.load(), 1);

    // Before the import front binds its reader no file has metadata.
    TRDocumentItem::setMetadataReader(nullptr);
    // A fresh entry is needed here, since the one above already counts as read and would not ask
    // for a reader.
    auto unbound = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(writeFile("c.kml", "x")));
    EXPECT_TRUE(unbound->getMetadatasFromFile(nullptr));
    EXPECT_EQ(unbound->fileMetadatas(), Dictionary{});
}

TEST_F(DocumentItemTest, NothingToReadAnswersNo) {
    std::string path = writeFile("gone.kml", "x");
    auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path));
    // The file is removed only after the entry exists, because the factory gives no entry for a
    // missing file.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    auto online = TRDocumentItem::itemWithURL("https://example.com/samples/a.kml");
    auto empty = std::make_shared<TRDocumentItem>();
    // A vanished file, an address that is not a file and an entry without a URL all answer no
    // before the reader is called. Their metadata stay absent, unlike after a failed read, which
    // leaves an empty dictionary.
    for (const auto& entry : {item, online, empty}) {
        EXPECT_FALSE(entry->getMetadatasFromFile(nullptr));
        EXPECT_FALSE(entry->fileMetadatas());
    }
    EXPECT_EQ(online->url(), "https://example.com/samples/a.kml");
    EXPECT_EQ(calls_.load(), 0);
}

TEST_F(DocumentItemTest, TypedReadersCheckKinds) {
    struct Case {
        const char* what;
        Dictionary metadata;
        bool guid;
        std::optional<std::string> version;
        std::optional<std::string> invalid;
        bool layers;
        KSGSize size;
        bool logs;
    };
    // Values of the wrong kind are not converted: the number 7 is no version text and the text
    // "YES" is no flag. An image size needs exactly two numbers, of any numeric kind, so an array
    // of three or one holding text reads as 0 by 0.
    const Case cases[] = {
        {"typed",
         {{TRDocumentItemMetadataHasGUIDKey, Value(true)},
          {TRDocumentItemMetadataDatabaseVersionKey, Value("7")},
          {TRDocumentItemMetadataInvalidDescriptionKey, Value("bad")},
          {TRDocumentItemDetailInfoLayersKey, Value(Array{Value("roads")})},
          {TRDocumentItemMetadataImageSizeKey, Value(Array{Value(640), Value(480.25)})}},
         true,
         "7",
         "bad",
         true,
         {640, 480.25},
         false},
        {"GUID as text",
         {{TRDocumentItemMetadataHasGUIDKey, Value("YES")},
          {TRDocumentItemMetadataImageSizeKey, Value(Array{Value(int32_t(1)), Value(2.0f)})}},
         false,
         std::nullopt,
         std::nullopt,
         false,
         {1, 2},
         true},
        {"wrong kinds",
         {{TRDocumentItemMetadataDatabaseVersionKey, Value(7)},
          {TRDocumentItemMetadataInvalidDescriptionKey, Value(Array{})},
          {TRDocumentItemDetailInfoLayersKey, Value("roads")},
          {TRDocumentItemMetadataImageSizeKey, Value(Array{Value(1), Value(2), Value(3)})}},
         false,
         std::nullopt,
         std::nullopt,
         false,
         {0, 0},
         true},
        {"size as text",
         {{TRDocumentItemMetadataImageSizeKey, Value(Array{Value("1"), Value(2)})}},
         false,
         std::nullopt,
         std::nullopt,
         false,
         {0, 0},
         true},
        // Only the image size wants its key.
        {"empty", {}, false, std::nullopt, std::nullopt, false, {0, 0}, true},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps one row's messages from counting for the next.
        ErrorLogCapture log;
        EXPECT_EQ(KSDictionary::hasGUID(c.metadata), c.guid) << c.what;
        EXPECT_EQ(KSDictionary::databaseVersion(c.metadata), c.version) << c.what;
        EXPECT_EQ(KSDictionary::invalidDescription(c.metadata), c.invalid) << c.what;
        EXPECT_EQ(KSDictionary::layers(c.metadata).has_value(), c.layers) << c.what;
        KSGSize size = KSDictionary::imageSize(c.metadata);
        EXPECT_EQ(size.width, c.size.width) << c.what;
        EXPECT_EQ(size.height, c.size.height) << c.what;
        // Looked at once after all the readers have run, so it tells whether any of them
        // complained in this row, not which one.
        EXPECT_EQ(log.contains("Not meet expectation! ("), c.logs) << c.what << log.text();
    }
}

TEST_F(DocumentItemTest, NonNumberGUIDReadsNoAndLogs) {
    ErrorLogCapture log;
    // The text "1" is refused as well, although it looks like a number. The message has to name
    // the function, the source file and the line where the check failed.
    auto item = itemReading(Dictionary{{TRDocumentItemMetadataHasGUIDKey, Value("1")}});
    ASSERT_TRUE(item->fileMetadatas());
    EXPECT_FALSE(KSDictionary::hasGUID(*item->fileMetadatas()));
    EXPECT_TRUE(log.contains("Not meet expectation! (")) << log.text();
    EXPECT_TRUE(log.contains(", function: ")) << log.text();
    EXPECT_TRUE(log.contains("TRDocumentItem.cpp, line ")) << log.text();
}

TEST_F(DocumentItemTest, InvalidWhenMetadataSayWhy) {
    struct Case {
        std::optional<Dictionary> metadata;
        bool invalid;
    };
    // Only a description with text in it makes an entry invalid. An empty one counts as none, and
    // so does a file without metadata.
    const Case cases[] = {
        {Dictionary{{TRDocumentItemMetadataInvalidDescriptionKey, Value("cannot decode")}}, true},
        {Dictionary{{TRDocumentItemMetadataInvalidDescriptionKey, Value("")}}, false},
        {Dictionary{}, false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(itemReading(c.metadata)->invalid(), c.invalid);
    // An entry that was never read has nothing to say against it and counts as valid.
    EXPECT_FALSE(std::make_shared<TRDocumentItem>()->invalid());
}

TEST(TRDocumentItem, IconNames) {
    struct Case {
        TRDocumentType type;
        bool cloud;
        bool downloading;
        const char* name;
    };
    // A folder keeps its folder icon even while downloading, and for other types the downloading
    // icon appears only for cloud entries. When nothing is downloading, known types use the same
    // icon in both places, and only the unknown icon has a cloud form. Types 21 and 25 share a
    // picture, and 28 lies past the last type that has one.
    const Case cases[] = {
        {1, true, true, "icloud_icon_folder"},      {1, false, true, "file_icon_folder"},
        {7, true, true, "icloud_icon_downloading"}, {0, true, true, "icloud_icon_downloading"},
        {7, false, true, "file_icon_kml"},          {7, true, false, "file_icon_kml"},
        {18, false, false, "file_icon_json"},       {15, false, false, "file_icon_dwg"},
        {21, false, false, "file_icon_ozi"},        {25, true, false, "file_icon_ozi"},
        {26, false, false, "file_icon_trr"},        {27, false, false, "file_icon_setting"},
        {0, false, false, "file_icon_unknown"},     {0, true, false, "icloud_icon_unknown"},
        {28, false, false, "file_icon_unknown"},    {28, true, false, "icloud_icon_unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRDocumentItem::iconNameForTypeIsFromiCloudIsDownloading(c.type, c.cloud,
                                                                           c.downloading),
                  c.name)
            << c.type << " " << c.cloud << " " << c.downloading;
    // Every name the list can ask for is in the bundle.
    for (TRDocumentType type = 0; type <= 28; ++type)
        for (bool cloud : {false, true})
            for (bool downloading : {false, true}) {
                std::string name = TRDocumentItem::iconNameForTypeIsFromiCloudIsDownloading(
                    type, cloud, downloading);
                EXPECT_TRUE(KSImageNamed(name)) << name;
            }
}

// Each picture the list can show is its own (no two alike, not one plain
// disc): 30 points at twice the density, several colours in it.
TEST(TRDocumentItem, EachIconNameHasAPictureOfItsOwn) {
    // Maps the pixels of each picture to the first name that showed them.
    std::map<std::vector<uint8_t>, std::string> seen;
    for (TRDocumentType type = 0; type <= 28; ++type)
        for (bool cloud : {false, true})
            for (bool downloading : {false, true}) {
                std::string name = TRDocumentItem::iconNameForTypeIsFromiCloudIsDownloading(
                    type, cloud, downloading);
                auto image = KSImageNamed(name);
                ASSERT_TRUE(image) << name;
                EXPECT_EQ(image->pixelWidth(), 60u) << name;
                EXPECT_EQ(image->scale(), 2.0) << name;
                std::set<uint32_t> colours;
                const auto& rgba = image->rgba();
                // Counts opaque pixels only and keeps the upper four bits of each channel, so that
                // close shades mostly fall together: 0x12 and 0x1F both become 1. Soft edges
                // against the clear background are left out in this way.
                for (size_t i = 0; i + 3 < rgba.size(); i += 4)
                    if (rgba[i + 3] == 255)
                        colours.insert(uint32_t(rgba[i] >> 4) << 8 |
                                       uint32_t(rgba[i + 1] >> 4) << 4 |
                                       uint32_t(rgba[i + 2] >> 4));
                EXPECT_GE(colours.size(), 3u) << name;
                // When the pixels are already known, emplace keeps the old entry and returns it.
                // That is fine if the name is the same, since several types share one, and a
                // failure if a different name has identical pixels.
                auto [at, fresh] = seen.emplace(rgba, name);
                EXPECT_TRUE(fresh || at->second == name) << name << " looks like " << at->second;
            }
}

TEST(TRDocumentItem, MediaAndDescription) {
    // An entry made straight from a URL is not checked against the disk, so this path need not
    // exist.
    auto item = TRDocumentItem::itemWithURL("file:///maps/Points.kml");
    for (TRDocumentType type = 0; type <= 28; ++type) {
        item->setType(type);
        EXPECT_EQ(item->isMedia(), type == 4 || type == 5) << type;
    }
    item->setType(7);
    item->setTitle("Points.kml");
    item->setSubtitle("Sample points");
    std::string text = item->description();
    // The fixed part is compared exactly, spaces and line breaks included. The text before the
    // bracket is checked only for how it begins.
    EXPECT_NE(text.find("]{ \n  title: Points.kml \n  subtitle: Sample points \n  "
                        "type:TRDocumentItemTypeKML \n  url : file:///maps/Points.kml\n}"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.rfind("[<TRDocumentItem: ", 0), 0u) << text;
    item->setType(28);
    // A type without a name must leave no type name in the text, not even a part of one.
    EXPECT_EQ(item->description().find("TRDocumentItemType"), std::string::npos);
}

// A picture whose columns are red, green and blue in thirds of its width.
Value pictureBytes(uint32_t width, uint32_t height) {
    // Four bytes per pixel, row by row. Widening before the multiplication keeps the size from
    // overflowing 32 bits.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            // Whole-number division gives 0, 1 or 2. At a width of 20, columns 0 to 6 are red, 7
            // to 13 green and 14 to 19 blue, so the last third is one column narrower.
            uint32_t third = x * 3 / width;
            p[0] = third == 0 ? 255 : 0;
            p[1] = third == 1 ? 255 : 0;
            p[2] = third == 2 ? 255 : 0;
            p[3] = 255;
        }
    auto png = KSImageCodecEncodePNG(KSImage(width, height, std::move(rgba)), {});
    EXPECT_TRUE(png);
    // If encoding fails, the check above reports it and empty bytes are passed on, which avoids
    // reading a value that is not there.
    return Value(png.value_or(platform::Bytes{}));
}

// Takes a position in points, which must lie inside the image, and rounds it down to a pixel: at
// scale 2, 4.5 becomes pixel 9. The wide limits allow for slight changes from resampling. Only a
// fully transparent pixel counts as clear, and a blend of two thirds reads as mixed.
std::string colourAt(const KSImage& image, double xPoint, double yPoint) {
    const uint8_t* p =
        image.pixelAt(uint32_t(xPoint * image.scale()), uint32_t(yPoint * image.scale()));
    if (p[3] == 0)
        return "clear";
    if (p[0] > 200 && p[1] < 60 && p[2] < 60)
        return "red";
    if (p[1] > 200 && p[0] < 60 && p[2] < 60)
        return "green";
    if (p[2] > 200 && p[0] < 60 && p[1] < 60)
        return "blue";
    return "mixed";
}

TEST_F(DocumentItemTest, ListIconFitsThirtyPoints) {
    // The icon is drawn at the density of the screen, so that is fixed at 2 here: 30 points become
    // 60 pixels.
    ScreenScale screen(2);
    // 20 x 20 stays unscaled in the middle: 5 points of clear border.
    auto small = itemReading(Dictionary{{TRDocumentItemMetadataIconImageKey, pictureBytes(20, 20)}},
                             "small.png")
                     ->iconForList();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 30);
    EXPECT_EQ(small->height(), 30);
    EXPECT_EQ(small->scale(), 2);
    // The picture covers points 5 to 25, which are pixels 10 to 49. Pixel 9 is therefore the last
    // clear one before it, and 25.5 points, pixel 51, is clear again behind it. Within it, red
    // ends at 12 points and blue starts at 19.
    EXPECT_EQ(colourAt(*small, 4.5, 15), "clear");
    EXPECT_EQ(colourAt(*small, 15, 4.5), "clear");
    EXPECT_EQ(colourAt(*small, 6, 15), "red");
    EXPECT_EQ(colourAt(*small, 15, 15), "green");
    EXPECT_EQ(colourAt(*small, 24, 15), "blue");
    EXPECT_EQ(colourAt(*small, 25.5, 15), "clear");
    EXPECT_EQ(colourAt(*small, 15, 25.5), "clear");

    // 60 x 40 fills the square at 45 x 30 with 7.5 points cut on each side:
    // of each outer third's 15 points only 7.5 remain.
    auto wide = itemReading(Dictionary{{TRDocumentItemMetadataIconImageKey, pictureBytes(60, 40)}},
                            "wide.png")
                    ->iconForList();
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width(), 30);
    EXPECT_EQ(wide->height(), 30);
    // The corners already show the picture, so no clear border is left on either axis.
    EXPECT_EQ(colourAt(*wide, 0.25, 0.25), "red");
    EXPECT_EQ(colourAt(*wide, 0.25, 29.75), "red");
    EXPECT_EQ(colourAt(*wide, 15, 15), "green");
    EXPECT_EQ(colourAt(*wide, 25, 15), "blue");
    EXPECT_EQ(colourAt(*wide, 29.75, 29.75), "blue");
    // Green starts at 15 - 7.5 = 7.5 points, so 6.5 and 8 lie on either side of that edge. If the
    // picture were squeezed to 30 points instead of being cut, red would reach to 10 and the
    // second check would find red.
    EXPECT_EQ(colourAt(*wide, 6.5, 15), "red");
    EXPECT_EQ(colourAt(*wide, 8, 15), "green");

    // Without a picture of its own the entry shows its type's icon.
    auto plain = itemReading(Dictionary{}, "plain.kml")->iconForList();
    // The metadata were read but hold no picture, so the icon comes from the .kml type and must
    // have the same size as the drawn ones.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->width(), 30);
    EXPECT_EQ(plain->height(), 30);
}

} // namespace
