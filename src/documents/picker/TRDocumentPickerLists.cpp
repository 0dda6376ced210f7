// The lists of the document picker: the order of entries, a local folder's
// entries and the online sample list.
#include <algorithm>
#include <filesystem>
#include <future>

#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/URLSession.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
#include "foundation/xml/KSXMLParser.h"

namespace {

// The cast matters: isxdigit is undefined for a negative char, which a byte above 127 can be.
bool docListsIsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Characters a URL may hold as they are: the unreserved and reserved ones
// of RFC 3986 (escapes are handled apart).
bool docListsURLCharacterAllowed(unsigned char c) {
    // In the default C locale isalnum takes ASCII letters and digits only, so the bytes of a
    // character such as "ü" fail both tests and get escaped by the caller.
    if (std::isalnum(c))
        return true;
    static const std::string allowed = "-._~:/?#[]@!$&'()*+,;=";
    return allowed.find(char(c)) != std::string::npos;
}

const std::shared_ptr<net::URLSession>& docListsSession() {
    // One session for the whole process, made at the first request. The pointer is not freed, so a
    // request still running while static objects are destroyed finds it valid.
    static auto* session =
        new std::shared_ptr<net::URLSession>(net::URLSession::sessionWithConfigurationDelegateQueue(
            net::URLSessionConfiguration::defaultSessionConfiguration(), nullptr));
    return *session;
}

// Answers the text of the first child of that name. A missing child, a child without content and
// an element without children all give the empty string, so callers can not tell them apart.
std::string docListsChildText(const KSXMLElementData& element, const std::string& name) {
    if (!element.subElements())
        return {};
    for (const auto& child : *element.subElements())
        if (child && child->name() == name)
            return child->content().value_or("");
    return {};
}

} // namespace

// Answers -1, 0 or 1. The kind decides before the title does: a folder "Z" comes before a file
// "a", and two files "a" and "b" are left to the titles.
int TRDocumentPickerViewController::documentCompare(const TRDocumentItem& a,
                                                    const TRDocumentItem& b) {
    const bool aFolder = a.type() == TRDocumentItemTypeFolder;
    const bool bFolder = b.type() == TRDocumentItemTypeFolder;
    // Key 1: the title of folders, none for files; the one with a key first.
    // Key 2, the title, decides within a group (for folders it repeats key 1).
    if (aFolder != bFolder)
        return aFolder ? -1 : 1;
    // A missing title is compared as an empty one. Only the sign of the 64-bit result is handed
    // on, so nothing is lost in the narrower int.
    const int64_t c =
        KSString::localizedStandardCompare(a.title().value_or(""), b.title().value_or(""));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TRDocumentPickerViewController::Comparator TRDocumentPickerViewController::documentComparator() {
    // Equal entries answer false both ways, the strict order std::sort needs. Both pointers must
    // be set.
    return [](const TRDocumentItemPtr& a, const TRDocumentItemPtr& b) {
        return documentCompare(*a, *b) < 0;
    };
}

// The address alone makes two entries the same; title, size and date play no part. Two entries
// without an address count as equal, one with and one without do not.
bool TRDocumentPickerViewController::documentEqual(const TRDocumentItem& a,
                                                   const TRDocumentItem& b) {
    if (!a.url() || !b.url())
        return !a.url() && !b.url();
    return KSURL::absoluteStringIsEqualToURL(*a.url(), *b.url());
}

std::optional<std::vector<TRDocumentItemPtr>>
TRDocumentPickerViewController::documentListFromDirURL(const std::string& url) {
    namespace fs = std::filesystem;
    // Nil is kept for an address that is no file URL. A folder that can not be opened gives an
    // empty list, and an error on the way ends the loop with the entries read so far.
    if (!KSURL::isFileURL(url))
        return std::nullopt;
    const std::string folder = KSURL::path(url);
    std::optional<std::string> logFolder;
    if (auto logFile = KSApplicationEventLogFilePath())
        logFolder = fs::path(*logFile).parent_path().lexically_normal().string();
    std::vector<TRDocumentItemPtr> items;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // Dot names stay out, and with them the ".choosing-<pid>.part" work file of a copy into
        // the inbox that is still running.
        if (name.empty() || name[0] == '.')
            continue;
        auto item = std::make_shared<TRDocumentItem>();
        item->setUrl(KSURL::fileURLWithPath(path.string()));
        item->setTitle(name);
        std::error_code kind;
        if (it->is_directory(kind)) {
            // The app's own log folder is not listed. Both sides are compared as normalised text;
            // links are not resolved.
            if (logFolder && path.lexically_normal().string() == *logFolder)
                continue;
            item->setType(TRDocumentItemTypeFolder);
        } else {
            item->setType(TRDocumentTypeOfFileAtPath(name));
            std::error_code attr;
            // A size or date that can not be read is left unset and the file is listed all the
            // same.
            const uintmax_t size = it->file_size(attr);
            if (!attr)
                item->setFileSize(uint64_t(size));
            const auto written = it->last_write_time(attr);
            if (!attr) {
                // The file clock's epoch differs; its distance to now does not.
                const auto system = std::chrono::system_clock::now() +
                                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                        written - fs::file_time_type::clock::now());
                // Stored as seconds since the system clock's epoch. A file written 60 s ago has a
                // file clock distance of -60 s; with the system clock at 1000 s this stores 940.
                item->setModificationDate(
                    std::chrono::duration<double>(system.time_since_epoch()).count());
            }
        }
        items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(), documentComparator());
    return items;
}

// Escapes what a URL may not hold and keeps escapes that are there already, so a prepared address
// is not escaped twice: "a b%20c" becomes "a%20b%20c", while a lone "100%" becomes "100%25".
std::string TRDocumentPickerViewController::encodedOnlineSourceURL(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Both digits must lie inside the text: in "%4" the index 0 + 2 is not below the size 2,
        // so the sign is escaped and "%254" comes out.
        if (c == '%' && i + 2 < text.size() && docListsIsHex(text[i + 1]) &&
            docListsIsHex(text[i + 2])) {
            out += text.substr(i, 3);
            // Two steps here and one from the loop pass the whole escape.
            i += 2;
        } else if (docListsURLCharacterAllowed(c)) {
            out += char(c);
        } else {
            out += '%';
            // High half first: a space is 0x20, giving 2 and 0, hence "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::optional<std::vector<TRDocumentItemPtr>>
TRDocumentPickerViewController::documentListFromOnlineXML(const std::optional<std::string>& body,
                                                          std::string* alertKey) {
    // The key is written on failure only and must not point to null. A valid document without
    // entries is a success: an empty list and no key.
    if (!body || body->empty() || !KSString::isValidUTF8(*body)) {
        *alertKey = "Document_Picker_Online_NoData";
        return std::nullopt;
    }
    KSError error;
    auto root = KSXMLParser::parseUTF8StringWithExpectedRootElement(*body, "documents", &error);
    if (!root) {
        *alertKey = "Document_Picker_Online_InvalidData";
        return std::nullopt;
    }
    std::vector<TRDocumentItemPtr> items;
    if (root->subElements()) {
        for (const auto& element : *root->subElements()) {
            if (!element || element->name() != "document")
                continue;
            // The list comes from the network: an entry pointing at a local
            // file ("file:", "ftp:") would have us read or import it.
            std::string url = encodedOnlineSourceURL(docListsChildText(*element, "sourceUrl"));
            if (!KSURL::isWebURL(url))
                continue;
            auto item = TRDocumentItem::itemWithURL(url);
            item->setTitle(docListsChildText(*element, "name"));
            item->setSubtitle(docListsChildText(*element, "description"));
            std::string type = docListsChildText(*element, "type");
            // "Folder" and "FOLDER" count as "folder"; any other type, and a missing one, makes an
            // online map.
            std::transform(type.begin(), type.end(), type.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            item->setType(type == "folder" ? TRDocumentItemTypeFolder
                                           : TRDocumentItemTypeOnlineMap);
            items.push_back(std::move(item));
        }
    }
    // The entries keep the order of the XML; unlike a folder's entries they are not sorted.
    return items;
}

std::vector<TRDocumentItemPtr>
TRDocumentPickerViewController::onlineListFromURL(const std::string& url, std::string* alertKey) {
    struct Answer {
        std::optional<std::string> body;
        KSError error;
    };
    // Shared, because the handler may run after this method has given up waiting and returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    // The cache policy makes a refresh ask the server again instead of repeating a stored answer.
    net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                            kOnlineRequestTimeout);
    auto task = docListsSession()->dataTaskWithRequestCompletionHandler(
        request, [promise](std::shared_ptr<const platform::Bytes> data, net::URLResponseRef,
                           const KSError& error) {
            Answer answer;
            answer.error = error;
            if (data)
                answer.body = std::string(data->begin(), data->end());
            promise->set_value(std::move(answer));
        });
    // Without a task nobody would fulfil the promise, so waiting would only use up the whole
    // timeout.
    if (!task) {
        *alertKey = "Document_Picker_Online_NoData";
        return {};
    }
    // From here the calling thread blocks until the answer or the timeout, which is why the screen
    // calls this from a background queue.
    task->resume();
    // An answer after the wait has ended goes nowhere: the promise alone
    // keeps it.
    if (future.wait_for(std::chrono::duration<double>(kOnlineWaitTimeout)) !=
        std::future_status::ready) {
        task->cancel();
        *alertKey = "Document_Picker_Online_NoData";
        return {};
    }
    Answer answer = future.get();
    if (answer.error) {
        KSLogError("Failed query online document with error %@", answer.error.description());
        *alertKey = "Document_Picker_Online_NoData";
        return {};
    }
    return documentListFromOnlineXML(answer.body, alertKey)
        .value_or(std::vector<TRDocumentItemPtr>{});
}
