/*
 * Implements the items a share sheet carries and their resolution for a given activity type. A
 * file item made from a block gets a temporary folder when prepared and loses it on clearFile or
 * destruction. Mail items call their block on request, and text providers produce their text per
 * type, shortened where the type has a limit.
 */
#include "media/share/KSActivityItems.h"

#include <filesystem>

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "platform/Paths.h"

namespace {

constexpr const char* kActivityFileFolder = "com.kesora.activity.file";

// Byte offset of the code point number `count`, or npos past the end.
size_t activityItemsOffsetOfCodePoint(const std::string& text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only first bytes are counted.
        // In "é1" (C3 A9 31), count 1 gives offset 2 and count 2 gives npos.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (seen == count)
            return i;
        ++seen;
    }
    return std::string::npos;
}

} // namespace

// Without a create block, prepareFile and clearFile do nothing, so the given file is never deleted
// by the item.
std::shared_ptr<KSActivityFileItem> KSActivityFileItem::itemWithPath(const std::string& path) {
    std::shared_ptr<KSActivityFileItem> item(new KSActivityFileItem());
    item->filePath_ = path;
    return item;
}

std::shared_ptr<KSActivityFileItem> KSActivityFileItem::itemWithCreateBlock(CreateFileBlock block) {
    std::shared_ptr<KSActivityFileItem> item(new KSActivityFileItem());
    item->createBlock_ = std::move(block);
    return item;
}

// Whoever uses a made file must hold the item until done with it.
KSActivityFileItem::~KSActivityFileItem() {
    clearFile();
}

std::optional<std::string> KSActivityFileItem::createTempDir() {
    // The UUID keeps equal file names of different items apart and lets clearFile delete a whole
    // folder without touching another item's.
    std::string path = platform::paths::join(
        platform::paths::join(platform::paths::temporary(), kActivityFileFolder),
        KSString::aUUID());
    KSError error;
    if (!KSFileCreateDirectoryAtPath(path, &error)) {
        KSLogError("Cannot make the share folder %@: %@", path, error.localizedDescription());
        return std::nullopt;
    }
    return path;
}

void KSActivityFileItem::prepareFileOnProgress(const KSProgressBlock& progress) {
    if (!createBlock_)
        return;
    // A repeated call reuses the folder if it still exists, but runs the block again and replaces
    // filePath_, even with nil.
    if (!dirPath_ || !KSDirectoryExistAtPath(*dirPath_))
        dirPath_ = createTempDir();
    if (!dirPath_)
        return;
    filePath_ = createBlock_(fileDescription_, *dirPath_, progress);
}

void KSActivityFileItem::clearFile() {
    // Guards given files: only a folder made for a create block is removed.
    if (!createBlock_ || !dirPath_)
        return;
    std::error_code ignored;
    std::filesystem::remove_all(*dirPath_, ignored);
    dirPath_.reset();
}

std::shared_ptr<KSActivityMailItem> KSActivityMailItem::itemWithCreateBlock(CreateBlock block) {
    auto item = std::make_shared<KSActivityMailItem>();
    item->createBlock_ = std::move(block);
    return item;
}

std::shared_ptr<platform::MailComposeViewController> KSActivityMailItem::mailComposeVC() const {
    return createBlock_ ? createBlock_() : nullptr;
}

std::shared_ptr<KSTextActivityItemProvider>
KSTextActivityItemProvider::providerWithText(std::string text) {
    auto provider = std::make_shared<KSTextActivityItemProvider>();
    provider->placeholder_ = std::move(text);
    return provider;
}

std::shared_ptr<KSTextActivityItemProvider>
KSTextActivityItemProvider::providerWithProviderBlock(ProviderBlock block) {
    auto provider = std::make_shared<KSTextActivityItemProvider>();
    provider->block_ = std::move(block);
    return provider;
}

std::optional<size_t>
KSTextActivityItemProvider::maxTextLengthOfActivityType(const std::string& type) {
    if (type == KSActivityTypePostToTwitter || type == KSActivityTypePostToWeibo)
        return 140;
    return std::nullopt;
}

std::string KSTextActivityItemProvider::itemForActivityType(const std::string& type) const {
    std::string text = placeholder_;
    // A block replaces the placeholder entirely; its nil answer becomes an empty text.
    if (block_)
        text = block_(type).value_or(std::string());
    auto limit = maxTextLengthOfActivityType(type);
    // An offset for code point 140 exists only from 141 characters on, so 140 pass uncut, while
    // 141 become 137 plus the three dots, again 140. Cutting at a code point offset never splits a
    // UTF-8 character.
    if (limit && activityItemsOffsetOfCodePoint(text, *limit) != std::string::npos)
        text = text.substr(0, activityItemsOffsetOfCodePoint(text, *limit - 3)) + "...";
    return text;
}

// Keeps the number and order of the items; null pointers and files without a shared URL are passed
// on as they are.
KSActivityItems KSActivityItemsResolvedForType(const KSActivityItems& items,
                                               const std::string& type) {
    KSActivityItems resolved;
    resolved.reserve(items.size());
    for (const auto& item : items) {
        if (const auto* provider = std::get_if<std::shared_ptr<KSTextActivityItemProvider>>(&item);
            provider && *provider)
            resolved.emplace_back((*provider)->itemForActivityType(type));
        else if (const auto* file = std::get_if<std::shared_ptr<KSActivityFileItem>>(&item);
                 file && *file && (*file)->sharedURL())
            resolved.emplace_back(KSActivityURL{*(*file)->sharedURL()});
        else
            resolved.push_back(item);
    }
    return resolved;
}
