#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "documents/picker/TRDocumentPickerMediaSource.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/text/KSURLExtension.h"
#include "media/picking/TRMediaPickingSeams.h"
#include "model/document/TRDocumentItem.h"

namespace {

// The file source of media picking is the document picker: the request's
// filter sees the document types, a pick hands back the file's path.
TEST(DocumentPickerMediaSource, APickedFileGoesBackAsItsPath) {
    TRDocumentPickerBindMediaPicking();
    const auto& maker = TRMediaPickingDocumentPickerMakerBound();
    ASSERT_TRUE(maker);
    std::optional<std::string> picked;
    bool finished = false;
    TRMediaPickingDocumentRequest request;
    request.enableBlock = [](int32_t type) { return type == 7; };
    request.onFinish = [&](const std::optional<std::string>& path) {
        finished = true;
        picked = path;
    };
    auto screen = std::dynamic_pointer_cast<TRDocumentPickerViewController>(maker(request));
    ASSERT_TRUE(screen);

    auto document = std::make_shared<TRDocumentItem>();
    document->setUrl(KSURL::fileURLWithPath("/tmp/some folder/photo.jpg"));
    for (int type : {7, 8}) {
        document->setType(TRDocumentType(type));
        EXPECT_EQ(screen->enableBlock()(document), type == 7) << type;
    }
    screen->handleDidPickDocument(document);
    EXPECT_TRUE(finished);
    EXPECT_EQ(picked, std::optional<std::string>("/tmp/some folder/photo.jpg"));
    TRMediaPickingSetDocumentPickerMaker(nullptr);
}

} // namespace
