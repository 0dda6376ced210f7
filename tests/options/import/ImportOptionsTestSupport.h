#pragma once

// The import option screen over real files the tests write: each screen
// is pushed on a phone window's navigation over a fresh store, and the
// main queue is driven until its background reads are in.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/qr/KSQRCodeGenerator.h"
#include "foundation/text/KSURLExtension.h"
#include "io/gdal/TRLayerMapping.h"
#include "io/import/TRUserItemImportDAO.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "options/import/TRImportOptionViewController.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/NavigationScreenTest.h"
#include "support/TestHome.h"

namespace import_options_test {

using Rows = std::vector<uint64_t>;

// One completion call of the screen.
struct Completed {
    uint64_t categoryID = 0;
    platform::Dictionary options;
    bool cancelled = false;
};

class ImportOptionsTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        TRUserItemImportDAO::bindDocumentItemMetadataReader();
        TRMapRegisterTiledMapItemClasses();
        TRLayersMappingConfiguration::setLastConfiguration(nullptr);
        files = tervio::test::testHome() + "/incoming";
        std::filesystem::create_directories(files);
    }
    void TearDown() override {
        screen.reset();
        NavigationScreenTest::TearDown();
        TRUserDataDAO::destorySharedDAO();
        TRSettingsDAO::resetSharedDAOForTesting();
        TRLayersMappingConfiguration::setLastConfiguration(nullptr);
    }

    std::string write(const std::string& name, const std::string& bytes) {
        return tervio::test::writeFileMakingFolders(files + "/" + name, bytes);
    }
    // Runs a shell command in the files folder and expects it to succeed.
    void shell(const std::string& command) {
        auto result =
            tervio::test::runCommand("cd " + tervio::test::shellQuoted(files) + " && " + command);
        ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
    }

    std::shared_ptr<TRDocumentItem> itemAt(const std::string& path) {
        return TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(path));
    }
    // Pushes the screen for the file and waits for its reads.
    std::shared_ptr<TRImportOptionViewController>
    open(const std::string& path, const std::optional<platform::Dictionary>& options = std::nullopt,
         bool enableRemove = false, std::shared_ptr<TRDocumentItem> item = nullptr) {
        if (!item)
            item = itemAt(path);
        EXPECT_TRUE(item) << path;
        completed.clear();
        screen = TRImportOptionViewController::
            initWithDocumentItemCategoryIDOptionsEnableSetRemoveFileOnCompletion(
                item, TRUserCategoryIDUserRoot, options, enableRemove,
                [this](uint64_t categoryID, const platform::Dictionary& chosen, bool cancelled) {
                    completed.push_back({categoryID, chosen, cancelled});
                });
        root->pushViewControllerAnimated(screen, false);
        driver->advance(0.5);
        EXPECT_TRUE(driveUntil(
            [&] { return !screen->isLoadingDetailInfos() && !screen->isDecodingQRCode(); }));
        driver->advance(0.5);
        return screen;
    }

    Rows rowsOf(uint64_t sectionID) const { return screen->cellIDsOfSectionID(sectionID); }
    bool hasSection(uint64_t sectionID) const {
        return screen->sectionOfSectionID(sectionID).has_value();
    }
    const platform::Dictionary& options() const { return screen->options(); }
    // The cell the table shows for a row ID.
    std::shared_ptr<platform::TableViewCell> cellOf(uint64_t sectionID, uint64_t cellID) {
        auto path = screen->indexPathOfCellID(sectionID, cellID);
        if (!path)
            return nullptr;
        auto* table = screen->tableView();
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(
            *path, platform::TableViewScrollPosition::Middle, false);
        driver->settle();
        return table->cellForRowAtIndexPath(*path);
    }
    // A finger's tap on the row.
    void tapRow(uint64_t sectionID, uint64_t cellID) {
        auto cell = cellOf(sectionID, cellID);
        ASSERT_TRUE(cell) << "no row " << cellID << " in section " << sectionID;
        driver->tap(middleOf(*cell));
        driver->advance(0.5);
    }

    // A JPEG of a plain picture, with a QR code of the text in its middle
    // when one is given.
    std::string jpeg(const std::string& name, const std::optional<std::string>& qrText) {
        std::shared_ptr<KSImage> code;
        if (qrText) {
            code = KSQRCodeGenerator::imageForStringSideLength(*qrText, 240);
            EXPECT_TRUE(code);
        }
        // A margin of 80 pixels of paper around the code.
        const uint32_t side = code ? code->pixelWidth() + 160 : 400;
        std::vector<uint8_t> rgba(size_t(side) * side * 4, 255);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = 236;
            rgba[i + 1] = 240;
            rgba[i + 2] = 228;
        }
        // The code's pixels over the paper, by their alpha.
        for (uint32_t y = 0; code && y < code->pixelHeight(); ++y)
            for (uint32_t x = 0; x < code->pixelWidth(); ++x) {
                const uint8_t* in = code->pixelAt(x, y);
                uint8_t* out = &rgba[((size_t(y) + 80) * side + x + 80) * 4];
                for (int c = 0; c < 3; ++c)
                    out[c] = uint8_t((in[c] * in[3] + out[c] * (255 - in[3])) / 255);
            }
        KSImage picture(side, side, std::move(rgba));
        auto bytes = KSImageCodecEncodeJPEG(picture, {}, 0.95f, false);
        EXPECT_TRUE(bytes);
        return write(name, bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    }

    // A GeoJSON collection of n points (with the properties of each), or of
    // n points without properties.
    static std::string pointsGeoJSON(size_t n, const std::string& properties = "{}") {
        std::string text = R"({"type":"FeatureCollection","features":[)";
        for (size_t i = 0; i < n; ++i) {
            if (i)
                text += ",";
            text += KSFormat(R"({"type":"Feature","properties":%@,"geometry":{"type":"Point",)"
                             R"("coordinates":[%.4f,%.4f]}})",
                             properties, 8 + double(i % 100) * 0.001, 47 + double(i / 100) * 0.001);
        }
        return text + "]}";
    }
    // A shapefile of n points made by ogr2ogr from GeoJSON.
    std::string shapefile(const std::string& name, size_t n) {
        write("src/" + name + ".geojson", pointsGeoJSON(n, R"({"NAME":"x"})"));
        shell("rm -f " + tervio::test::shellQuoted(name) + ".* && ogr2ogr -f 'ESRI Shapefile' " +
              tervio::test::shellQuoted(name + ".shp") + " " +
              tervio::test::shellQuoted("src/" + name + ".geojson"));
        return files + "/" + name + ".shp";
    }
    // A GeoJSON file of points and lines in one collection: GDAL reads one
    // layer of mixed geometry, which the screen lists as two layers.
    std::string pointsAndLinesGeoJSON(const std::string& name, size_t points, size_t lines) {
        std::string text = pointsGeoJSON(points, R"({"NAME":"p"})");
        text.resize(text.size() - 2);
        for (size_t i = 0; i < lines; ++i)
            text += KSFormat(R"(%@{"type":"Feature","properties":{"NAME":"l"},"geometry":)"
                             R"({"type":"LineString","coordinates":[[8,47],[8.1,%.4f]]}})",
                             points || i ? "," : "", 47 + double(i) * 0.001);
        return write(name, text + "]}");
    }

    std::string files;
    std::shared_ptr<TRImportOptionViewController> screen;
    std::vector<Completed> completed;
};

} // namespace import_options_test
