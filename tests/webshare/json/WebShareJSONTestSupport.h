/*
 * Shared ground for the JSON tests of the web share: helpers that put items into a test store, a
 * ready-made folder with one item of several kinds, and a way to question the JSON query. A test
 * usually calls buildSurvey() first, keeps the returned ids, sends parameters through answer() or
 * ask(), and gives the text to one of the two Python parsers at the end. The fixture writes
 * through TRUserDataDAO, on which its helpers rely to give a new item its id, and reads the
 * answers from one query object. The parsers stand outside the fixture and touch no store.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"
#include "webshare/json/TRWebShareJSONQuery.h"

namespace tervio::test {

// The items of the share's test folder, by role.
struct WebShareSurvey {
    uint64_t folder = 0;
    uint64_t placemark = 0; // titled q"\ and U+0001
    uint64_t photo = 0;     // a placemark with a JPEG
    uint64_t polyline = 0;  // three points in Berlin
    uint64_t region = 0;
    uint64_t shortcut = 0; // to the placemark
    uint64_t track = 0;
};

// The title of the survey's placemark: a quote, a backslash and a control
// character, each of which breaks JSON written without the escape.
inline const std::string kWebShareOddTitle = std::string("q\"\\") + char(0x01);

// A store holding the survey folder, and the query a connection would own.
class WebShareJSONTest : public StoreTest {
protected:
    // Returns the object it was given, so callers can read the id from it right after the write. A
    // failed write is reported with EXPECT, since gtest's ASSERT macros can be used only in
    // functions that return void; the test then runs on.
    template <typename T> std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parentID) {
        KSError error;
        bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        });
        EXPECT_TRUE(added) << error.description();
        return item;
    }
    uint64_t addFolder(const std::string& title, uint64_t parentID = TRUserCategoryIDUserRoot) {
        // The folder starts with id 0, and the id that counts is the one read back after the add.
        auto folder = TRUserCategory::categoryWithID(0);
        folder->setTitle(title);
        return add(folder, parentID)->itemID();
    }
    uint64_t addPlacemark(const std::string& title, double latitude, double longitude,
                          uint64_t parentID, TRCoordinateType type = TRCoordinateTypeReal) {
        auto placemark = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{latitude, longitude}, type, TRAnnotationTypeUserPlacemark);
        placemark->setTitle(title);
        return add(placemark, parentID)->itemID();
    }
    static std::shared_ptr<TRCoordinateList> listOf(std::vector<TRLocationCoordinate> points,
                                                    uint8_t geometryType,
                                                    TRCoordinateType type = TRCoordinateTypeReal) {
        // The count is taken from the same vector as the pointer, so the two cannot disagree.
        return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), type, geometryType, uint32_t(points.size()));
    }
    uint64_t addLine(const std::string& title, std::vector<TRLocationCoordinate> points,
                     uint64_t parentID) {
        auto line = std::make_shared<TRUserPolyline>(
            listOf(std::move(points), TRCoordinateListGeometryLine));
        line->setTitle(title);
        return add(line, parentID)->itemID();
    }
    uint64_t addRegion(const std::string& title, const TRCoordinateRegion& bounds,
                       uint64_t parentID) {
        auto region = std::make_shared<TRUserRegion>();
        region->setRecordBoundingRegionWithType(bounds, TRCoordinateTypeReal);
        region->setTitle(title);
        return add(region, parentID)->itemID();
    }

    // A JPEG picture of 120 x 80 pixels attached to the item.
    void attachPhoto(uint64_t itemID) {
        auto image = std::make_shared<KSImage>(120, 80);
        for (uint32_t y = 0; y < 80; ++y)
            for (uint32_t x = 0; x < 120; ++x) {
                uint8_t* p = image->pixelAt(x, y);
                p[0] = 200, p[1] = 40, p[2] = 40, p[3] = 255;
            }
        auto data = KSImageCodecEncodeJPEG(*image, {}, 0.9f, false);
        ASSERT_TRUE(data);
        std::string path = platform::paths::join(testHome(), "IMG_1.JPG");
        // The stream is a temporary and is destroyed at the end of the statement. That flushes and
        // closes the file before the store reads it below; a named stream would have to be closed
        // first.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data->data()), std::streamsize(data->size()));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                itemID, path, false, {}, nullptr, e);
        })) << error.description();
    }

    // The folder under the user root, its items in this order.
    WebShareSurvey buildSurvey() {
        WebShareSurvey s;
        // The folder comes first, because its id is the parent of everything that follows.
        s.folder = addFolder("Survey");
        s.placemark = addPlacemark(kWebShareOddTitle, 52.5163, 13.3777, s.folder);
        s.photo = addPlacemark("Photo", 52.5200, 13.4050, s.folder);
        attachPhoto(s.photo);
        s.polyline =
            addLine("Berlin line", {{52.50, 13.30}, {52.51, 13.35}, {52.53, 13.41}}, s.folder);
        s.region =
            addRegion("Tiergarten", TRCoordinateRegionMake(52.50, 13.33, 52.52, 13.37), s.folder);
        auto shortcut = std::make_shared<TRUserShortcut>();
        KSError error;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            // The shortcut needs a loaded origin, so the placemark has to be in the store before
            // this point; it is fetched by the id noted above.
            shortcut->setOriginItem(dao.itemOfIDWithDetail(s.placemark, false, &error));
        });
        s.shortcut = add(shortcut, s.folder)->itemID();
        TRLocationCoordinate points[] = {{52.40, 13.05}, {52.41, 13.06}, {52.42, 13.08}};
        // One time for each point, 60 seconds apart. The first and the last also serve as the
        // start and end of the track, and the count of 3 given to the list has to match both
        // arrays.
        double times[] = {1700000000, 1700000060, 1700000120};
        auto list = std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, nullptr, times,
                                                       TRCoordinateListGeometryLine, 3);
        auto track = std::make_shared<TRUserTrackPath>();
        track->setCoordinateListStartTimeEndTime(list, times[0], times[2]);
        track->setTitle("Morning walk");
        s.track = add(track, s.folder)->itemID();
        return s;
    }

    // Returns the reply as it is, where no value means that the query has no body to send. Use it
    // where that is a permitted result, or where the parameters hold no operation.
    std::optional<std::string> ask(const TRWebShareParameters& parameters) {
        return query_.JSONForRequestParameters(parameters);
    }
    // The answer, which must be there.
    std::string answer(const TRWebShareParameters& parameters) {
        std::optional<std::string> text = ask(parameters);
        // The name is read only when the check fails. It must be among the parameters then,
        // because at() throws for an absent key.
        EXPECT_TRUE(text) << parameters.at("operation");
        return text.value_or("");
    }

    // gtest builds a new fixture for each test, so a delegate set on this query in one test is
    // gone in the next.
    TRWebShareJSONQuery query_{nullptr};
};

// The text as python3's json module reads it (an independent parser), handed
// on as its canonical dump; a text it refuses fails the test.
inline nlohmann::json parsedByPython(const std::string& text) {
    std::string out = runPython(
        "import sys, json\ntext = sys.stdin.read()\ntry:\n    print(json.dumps(json.loads(text)))\n"
        "except Exception as e:\n    print('REFUSED: %s' % e)\n",
        text);
    auto parsed = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "python3 refused: " << text << "\n" << out;
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// Several answers in one run of python3, one per line of its output.
inline std::vector<nlohmann::json> parsedAllByPython(const std::vector<std::string>& texts) {
    // The texts travel as one JSON array of strings, so line breaks or quotes inside a text cannot
    // blur where the next one begins.
    nlohmann::json input = texts;
    std::string out =
        runPython("import sys, json\nfor text in json.loads(sys.stdin.read()):\n    try:\n"
                  "        print(json.dumps(json.loads(text)))\n    except Exception as e:\n"
                  "        print('REFUSED: %s' % e)\n",
                  input.dump());
    std::vector<nlohmann::json> parsed;
    size_t start = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        size_t end = out.find('\n', start);
        // Without indentation, json.dumps writes no raw line breaks, so line i belongs to
        // texts[i]. For the output "[]\n{}\n" the first round takes positions 0 to 2 and moves to
        // 3, the second takes 3 to 5.
        std::string line = out.substr(start, end == std::string::npos ? end : end - start);
        auto value = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "python3 refused: " << texts[i] << "\n" << line;
        parsed.push_back(value.is_discarded() ? nlohmann::json() : value);
        // If the output ends early, start stays at its size, where substr still allows an empty
        // result. The remaining texts are then reported as refused, and the returned vector keeps
        // one entry per text, so callers can index it.
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return parsed;
}

} // namespace tervio::test
