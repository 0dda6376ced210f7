// The markup data of a photo's drawing (blobs from other people's packages
// and backups). Oracle: what the writer makes of a decoded drawing decodes
// to a drawing it writes identically (the same classes in the same order
// where a fill image is held: a large one is written as JPEG, which does
// not come back pixel for pixel); every decoded annotation draws, for the
// eye and for hit testing, can be made ready for editing and gives its
// paths without a fault.
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "markup/annotation/MUShapes.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "markup/render/MUAnnotationRender.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

bool holdsImage(const std::vector<std::shared_ptr<MUAnnotation>>& list) {
    for (const auto& a : list)
        if (a->style() && a->style()->existStyleOfID(MUAnnotationStyleIDFillImage))
            return true;
    return false;
}

void draw(const std::shared_ptr<MUAnnotation>& annotation, platform::GraphicsContext* context) {
    KSGRect bounds{{0, 0}, {64, 64}};
    auto render = MUAnnotationRender::renderForAnnotation(annotation);
    render->drawInBoundsContextZoomScaleHitTest(bounds, context, 1, false);
    render->drawInBoundsContextZoomScaleHitTest(bounds, context, 1, true);
}

void exercise(MUAnnotation& annotation) {
    annotation.prepareForEditing();
    (void)annotation.newEditingPath();
    if (auto shape = dynamic_cast<MUShape*>(&annotation))
        (void)shape->newPathWithTransform(nullptr);
    if (auto arrow = dynamic_cast<MUArrow*>(&annotation))
        (void)arrow->geoParamForDrawingTextAtAnchorPoint();
    if (annotation.editingUnits() && !annotation.editingUnits()->empty()) {
        auto unit = annotation.editingUnits()->front();
        annotation.editWithControlUnitOffset(unit.get(), 3, -2);
        if (annotation.canDeleteWithControlUnit(unit.get()))
            annotation.deleteWithControlUnit(unit.get());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Bytes input(data, data + size);
    auto first = TRMarkUpViewController::annotationsFromEncodedData(input);
    if (!first)
        return 0;
    auto written = TRMarkUpViewController::encodedDataOfAnnotations(&*first);
    FUZZ_CHECK(bool(written) == !first->empty());
    if (written) {
        auto second = TRMarkUpViewController::annotationsFromEncodedData(written);
        FUZZ_CHECK(second && second->size() == first->size());
        for (size_t i = 0; i < first->size(); ++i)
            FUZZ_CHECK(std::string((*first)[i]->className()) == (*second)[i]->className());
        auto again = TRMarkUpViewController::encodedDataOfAnnotations(&*second);
        FUZZ_CHECK(again && (*again == *written || holdsImage(*first)));
    }
    auto context = platform::GraphicsContext::makeImageContext({64, 64}, false, 1);
    for (auto& annotation : *first) {
        draw(annotation, context.get());
        exercise(*annotation);
    }
    return 0;
}
