#include "markup/editor/TRMarkUpViewController.h"

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/log/KSFileLog.h"
#include "markup/annotation/MUAnnotation.h"
#include "markup/encoding/MUByteView.h"
#include "markup/encoding/MUEncoding.h"

std::optional<platform::Bytes> TRMarkUpViewController::encodedDataOfAnnotations(
    const std::vector<std::shared_ptr<MUAnnotation>>* annotations) {
    if (!annotations || annotations->empty())
        return std::nullopt;
    platform::Bytes out;
    KSData::appendByte(out, 1);
    KSData::appendLBEncodedInt(out, int64_t(annotations->size()));
    for (const auto& annotation : *annotations)
        KSData::appendLBEncodedData(out, MUEncodedDataOfAnnotation(annotation.get(), 1));
    return out;
}

std::optional<std::vector<std::shared_ptr<MUAnnotation>>>
TRMarkUpViewController::annotationsFromEncodedData(const std::optional<platform::Bytes>& data) {
    if (!data || data->empty())
        return std::nullopt;
    auto scanner = KSDataScanner::scannerWithDataNoCopyBigEndian(&*data, false);
    uint8_t version = 0;
    int64_t count = 0;
    if (!scanner || !scanner->scanUInt8(&version) || !scanner->scanLBEncodedInt(&count) ||
        version == 0)
        return std::nullopt;
    if (count <= 0)
        return std::nullopt;
    std::vector<std::shared_ptr<MUAnnotation>> result;
    for (int64_t i = 0; i < count; ++i) {
        MUByteView record;
        if (!MUScanLBView(*scanner, data->data(), data->size(), &record) || record.absent ||
            record.length == 0) {
            KSLogError("Can not decode full markup at %ld of %ld", i, count);
            break;
        }
        std::shared_ptr<MUAnnotation> annotation =
            MUAnnotationFromEncodedBytes(record.bytes, record.length, version);
        if (!annotation) {
            KSLogError("Can not decode markup annotation from data of length %ld",
                       int64_t(record.length));
            continue;
        }
        result.push_back(std::move(annotation));
    }
    return result;
}
