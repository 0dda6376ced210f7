// An import never reaches the network, and a zipped GeoJSON goes the whole
// way a user's file goes: listed, configured, imported behind the busy
// screen and announced.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../importdriver/ImportDriverSupport.h"
#include "GDALImportTestSupport.h"
#include "io/import/TRUserItemImportDAO.h"

using namespace tervio::test;

namespace {

// An HTTP server on 127.0.0.1 that logs the request line of every
// connection and answers 404.
class NetLoopbackServer {
public:
    NetLoopbackServer() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 8), 0);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~NetLoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(socket_);
    }
    int port() const { return port_; }
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{socket_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            int connection = ::accept(socket_, nullptr, nullptr);
            if (connection < 0)
                continue;
            char buffer[4096];
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            std::string request(buffer, got > 0 ? size_t(got) : 0);
            {
                std::lock_guard lock(mutex_);
                log_.push_back(request.substr(0, request.find('\r')));
            }
            const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            ::send(connection, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(connection);
        }
    }

    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

std::string netWFSAnswer(int port) {
    return KSFormat(
        R"(<?xml version="1.0" encoding="UTF-8"?>
<wfs:FeatureCollection xmlns:wfs="http://www.opengis.net/wfs" xmlns:gml="http://www.opengis.net/gml"
 xmlns:ns="http://example.com/ns" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
 xsi:schemaLocation="http://example.com/ns http://127.0.0.1:%d/wfs?SERVICE=WFS&amp;VERSION=1.0.0&amp;REQUEST=DescribeFeatureType&amp;TYPENAME=ns:wells">
 <gml:featureMember><ns:wells><ns:name>A</ns:name><ns:geom><gml:Point srsName="EPSG:4326">
 <gml:coordinates>13.4,52.5</gml:coordinates></gml:Point></ns:geom></ns:wells></gml:featureMember>
</wfs:FeatureCollection>
)",
        port);
}

TEST_F(GDALImportTest, WFSAnswerImportsWithoutAnyRequest) {
    NetLoopbackServer server;
    std::string gml =
        writeFileMakingFolders(gdalHomePath("wfs/wells.gml"), netWFSAnswer(server.port()));
    KSError error;
    ASSERT_TRUE(importFile(*TRGMLFileDAO::initWithFilePath(gml), {}, &error)) << error.description();
    auto layer = childTitled(targetID_, "wells");
    ASSERT_TRUE(layer);
    EXPECT_EQ(childrenOf(layer->itemID()).size(), 1u);
    EXPECT_TRUE(server.log().empty()) << server.log().front();

    // GDAL on its own settings does ask the server for the schema.
    std::string copy =
        writeFileMakingFolders(gdalHomePath("control/wells.gml"), netWFSAnswer(server.port()));
    runCommand("ogrinfo -ro -al -q " + shellQuoted(copy));
    ASSERT_FALSE(server.log().empty());
    EXPECT_NE(server.log().front().find("DescribeFeatureType"), std::string::npos);
}

class GDALEndToEndTest : public ImportDriverTest {};

TEST_F(GDALEndToEndTest, ZippedGeoJSONAsANewUserImportsIt) {
    std::string source =
        writeFileMakingFolders(gdalHomePath("download/sites.geojson"), kGDALSourceGeoJSON);
    std::string zip = gdalHomePath("sites.zip");
    ASSERT_EQ(runCommand(KSFormat("cd %@ && zip -q %@ sites.geojson",
                                  shellQuoted(gdalHomePath("download")), shellQuoted(zip)))
                  .status,
              0);

    // The option screen: the layers of the file, a mapping for each with its
    // defaults, the name as title.
    auto importer = TRUserItemImportDAO::initWithFilePath(zip);
    ASSERT_TRUE(importer);
    KSError error;
    auto infos = importer->fileDetailInfosWithOptions({}, &error);
    ASSERT_TRUE(infos) << error.description();
    std::vector<std::shared_ptr<TRGDALLayer>> layers;
    for (const auto& value : infos->at(TRDocumentItemDetailInfoLayersKey).array())
        layers.push_back(value.objectAs<TRGDALLayer>());
    ASSERT_EQ(layers.size(), 4u);
    auto configuration = TRLayersMappingConfiguration::
        configurationWithLayerMappingsAndLastConfiguration(
            configurationOfLayers(layers)->layerMappings());
    mapFieldToSystemField(*configuration, "name", TRLayerMappingSystemFieldTitle);
    TRLayersMappingConfiguration::setLastConfiguration(configuration);
    platform::Dictionary options;
    KSDictionary::setLayersMappingConfiguration(options, configuration);

    bool completed = false;
    std::optional<std::vector<std::shared_ptr<TRItem>>> roots;
    KSError failure;
    TRImportFileWithBusyScreen(
        zip, kCategory, options, host_, presenter_, nullptr,
        [&](const std::optional<std::vector<std::shared_ptr<TRItem>>>& rootItems,
            const KSError& e, bool) {
            roots = rootItems;
            failure = e;
            completed = true;
        });
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return completed; }, 60));
    platform::RunLoop::drainMain();
    TRLayersMappingConfiguration::setLastConfiguration(nullptr);

    EXPECT_FALSE(failure) << failure.description();
    EXPECT_TRUE(presenter_->alerts().empty());
    ASSERT_TRUE(roots);
    // Four feature classes, three GIS layers and a folder.
    EXPECT_EQ(roots->size(), 8u);
    int posts = 0;
    for (const auto& event : events())
        posts += event.kind == DriverEvent::ImportPost;
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE type = 70"), 3u);
    // Points 2, lines 2 (the touching parts merged), polygons 3, data 1.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE type IN (2, 3, 4, 10000)"), 8u);
    EXPECT_EQ(host_->busyScreenCount(), 0);
}

TEST_F(GDALEndToEndTest, ZippedShapefileSetHasNoReader) {
    std::string source =
        writeFileMakingFolders(gdalHomePath("download/sites.geojson"), kGDALSourceGeoJSON);
    std::string folder = gdalHomePath("download/shp");
    std::filesystem::create_directories(folder);
    runGDALTool(KSFormat("ogr2ogr -f 'ESRI Shapefile' -where \"OGR_GEOMETRY='POINT'\" %@ %@",
                         shellQuoted(folder + "/points.shp"), shellQuoted(source)));
    std::string zip = gdalHomePath("points.zip");
    ASSERT_EQ(runCommand(KSFormat("cd %@ && zip -q %@ points.shp points.shx points.dbf points.prj",
                                  shellQuoted(folder), shellQuoted(zip)))
                  .status,
              0);
    EXPECT_FALSE(TRUserItemImportDAO::initWithFilePath(zip));
    runImport(zip);
    auto alerts = presenter_->alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, localized("Import_Failed_MSG_NO_DAO"));
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events()[0].error.code(), 1);
}

} // namespace
