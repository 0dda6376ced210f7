/*
 * Carries out one WebDAV request inside the constructor, which picks an answer method by the
 * request's method name. That method works on the path joined from the root and the resource path,
 * and leaves its result in status_, headers_ and, for PROPFIND and LOCK, an XML text in data_. The
 * HTTP side then fetches data_ in pieces through readDataOfLength, with offset_ as the shared read
 * position. Refusals set a status and return early, so the order of the checks decides which
 * status a request with several problems gets.
 */
#include "http/webdav/DAVResponse.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <set>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "http/core/HTTPMessage.h"
#include "http/core/HTTPRealPaths.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/WorkFiles.h"

namespace {

void logLine(const std::string& line) {
    platform::consoleWriteLine(line);
}

std::string joinPath(const std::string& root, const std::string& relative) {
    // An empty relative path means the root itself, which is returned unchanged.
    return relative.empty() ? root : KSString::stringByAppendingPathComponent(root, relative);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// --- XML bodies (PROPFIND, LOCK) ---

struct XMLDocument {
    // Owned here and freed with the struct. Node pointers taken from the tree end with it, so
    // names and texts must be copied out while the struct is in scope.
    xmlDocPtr doc = nullptr;
    ~XMLDocument() {
        if (doc)
            xmlFreeDoc(doc);
    }
};

// Parsed without network access and without expanding entities.
bool parseXMLBody(const platform::Bytes& body, XMLDocument& document) {
    // xmlReadMemory takes the size as an int, so a larger body would be cut or turn negative in
    // the cast.
    if (body.size() > INT_MAX)
        return false;
    document.doc =
        xmlReadMemory(reinterpret_cast<const char*>(body.data()), int(body.size()), "body.xml",
                      nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Demanding a root element lets the callers use the root without a null check. A document
    // without one is still freed by the struct.
    return document.doc && xmlDocGetRootElement(document.doc);
}

bool hasName(xmlNodePtr node, const char* name) {
    // libxml keeps a declared namespace prefix apart from the name, so <D:prop> and <prop> both
    // match "prop". The namespace itself is not compared.
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// The first element of that (local) name at or below the node.
xmlNodePtr findElement(xmlNodePtr node, const char* name) {
    // The loop also walks the siblings that follow the node. Passing an element's children pointer
    // therefore searches everything inside that element, and a null pointer finds nothing. The
    // search is depth first, in document order.
    for (; node; node = node->next) {
        if (hasName(node, name))
            return node;
        if (xmlNodePtr found = findElement(node->children, name))
            return found;
    }
    return nullptr;
}

std::string textContent(xmlNodePtr node) {
    // libxml returns an allocated copy that the caller must free. It gathers the text of nested
    // elements as well, so an owner given as <href>me</href> yields "me".
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Serves both as the filter for requested names and as the full set used when no list is given. A
// property added here also needs its branch in propfindEntry.
const std::vector<std::string>& knownProperties() {
    static const auto* names = new std::vector<std::string>{"resourcetype", "creationdate",
                                                            "getlastmodified", "getcontentlength"};
    return *names;
}

double birthTimeOf(const std::string& path, const struct stat& st) {
    struct statx stx {};
    // Not all file systems record a creation time, and the call can succeed without one. The mask
    // bit tells whether the field was filled in; if not, the modification time stands in.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME))
        return double(stx.stx_btime.tv_sec);
    return double(st.st_mtim.tv_sec);
}

// One <D:response> of a multistatus answer.
std::string propfindEntry(const std::string& href, const std::string& path,
                          const std::set<std::string>& properties) {
    struct stat st {};
    // An item that cannot be examined, such as one deleted since the folder was listed, yields an
    // empty string, which the loop over the children leaves out.
    if (::stat(path.c_str(), &st) != 0)
        return "";
    bool folder = S_ISDIR(st.st_mode);
    std::string props;
    if (properties.count("resourcetype"))
        props += folder ? "<D:resourcetype><D:collection/></D:resourcetype>" : "<D:resourcetype/>";
    if (properties.count("creationdate"))
        props += "<D:creationdate>" + DAVResponse::creationDateText(birthTimeOf(path, st)) +
                 "</D:creationdate>";
    if (properties.count("getlastmodified"))
        props += "<D:getlastmodified>" + DAVResponse::lastModifiedText(double(st.st_mtim.tv_sec)) +
                 "</D:getlastmodified>";
    // Folders get no length, even when the request names the property.
    if (properties.count("getcontentlength") && !folder)
        props += KSFormat("<D:getcontentlength>%llu</D:getcontentlength>",
                          (unsigned long long)st.st_size);
    // A folder's href ends with a slash: "/docs" becomes "/docs/", while "/" stays as it is.
    // back() needs a non-empty href, which the callers ensure by starting it with "/".
    std::string shownHref = folder && href.back() != '/' ? href + "/" : href;
    return "<D:response><D:href>" + DAVPaths::escapedHref(shownHref) +
           "</D:href><D:propstat><D:prop>" + props +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

} // namespace

// ---------------------------------------------------------------------------
// DAVPaths

std::optional<std::string> DAVPaths::headerValue(const DAVHeaderFields& headers,
                                                 std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (HTTPMessage::equalsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

std::string DAVPaths::escapedHref(std::string_view path) {
    // "&" and "<" are outside this set, so the result can go into XML without further escaping:
    // "/a&b c" becomes "/a%26b%20c".
    static const auto* allowed =
        new KSCharacterSet(KSCharacterSet::characterSetWithCharactersInString(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/-._~"));
    return KSString::stringByAddingPercentEncodingWithAllowedCharacters(path, *allowed);
}

bool DAVPaths::isInsideRoot(const std::string& path, const std::string& rootPath) {
    // A root that cannot be resolved counts as not containing the path. The root is resolved anew
    // on every call; PROPFIND does that step once itself because it checks many paths.
    auto realRoot = HTTPRealPaths::resolvedRootWithSlash(rootPath);
    return realRoot && HTTPRealPaths::isInsideResolvedRoot(path, *realRoot);
}

// ---------------------------------------------------------------------------
// DAVResponse

DAVResponse::DAVResponse(const std::string& method, const DAVHeaderFields& headers,
                         const std::optional<platform::Bytes>& bodyData,
                         const std::string& resourcePath, const std::string& rootPath) {
    if (method == "OPTIONS")
        answerOptions(headers);
    else if (method == "PROPFIND")
        answerPropfind(headers, bodyData, resourcePath, rootPath);
    else if (method == "MKCOL")
        answerMkcol(resourcePath, rootPath);
    else if (method == "MOVE" || method == "COPY")
        answerMoveOrCopy(method == "MOVE", headers, resourcePath, rootPath);
    else if (method == "LOCK")
        answerLock(headers, bodyData, resourcePath);
    else if (method == "UNLOCK")
        answerUnlock(headers);
}

platform::Bytes DAVResponse::readDataOfLength(uint64_t length) {
    // The subtraction cannot wrap around, because offset_ stays at or below data_.size() here and
    // in setOffset. With 1000 bytes and an offset of 900, a request for 512 returns the last 100
    // and isDone becomes true.
    uint64_t n = std::min<uint64_t>(length, data_.size() - offset_);
    platform::Bytes slice(data_.begin() + std::ptrdiff_t(offset_),
                          data_.begin() + std::ptrdiff_t(offset_ + n));
    offset_ += n;
    return slice;
}

std::string DAVResponse::creationDateText(double date) {
    time_t seconds = time_t(date);
    struct tm t {};
    gmtime_r(&seconds, &t);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. 0 seconds gives
    // "1970-01-01T00:00:00+00:00".
    return KSFormat("%04d-%02d-%02dT%02d:%02d:%02d+00:00", t.tm_year + 1900, t.tm_mon + 1,
                    t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string DAVResponse::lastModifiedText(double date) {
    // The names are fixed in English, where strftime would follow the locale. For 1000000 seconds
    // the text is "Mon, 12 Jan 1970 13:46:40 GMT".
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t seconds = time_t(date);
    struct tm t {};
    gmtime_r(&seconds, &t);
    return KSFormat("%@, %d %@ %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday,
                    months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

void DAVResponse::setXMLBody(const std::string& xml) {
    data_.assign(xml.begin(), xml.end());
    headers_["Content-Type"] = "application/xml; charset=\"utf-8\"";
}

void DAVResponse::answerOptions(const DAVHeaderFields& headers) {
    // Class 2 in the DAV field announces locking. rfind with position 0 tests the start of the
    // agent text alone; a request without an agent gets class 1.
    auto agent = DAVPaths::headerValue(headers, "User-Agent");
    // The Finder's client asks for locking.
    headers_["DAV"] = agent && agent->rfind("WebDAVFS/", 0) == 0 ? "1, 2" : "1";
}

void DAVResponse::answerPropfind(const DAVHeaderFields& headers,
                                 const std::optional<platform::Bytes>& body,
                                 const std::string& resourcePath, const std::string& rootPath) {
    auto depth = DAVPaths::headerValue(headers, "Depth");
    // A missing header compares unequal to both texts, so past this check depth holds a value and
    // may be dereferenced.
    if (depth != "0" && depth != "1") {
        // Without a depth the request means the whole tree: refused like
        // any depth but 0 and 1.
        logLine(KSFormat("DAVResponse: Unsupported DAV depth \"%@\"", depth));
        status_ = 403;
        return;
    }
    std::set<std::string> properties;
    if (body && !body->empty()) {
        // The tree lives just for this block; the names that are wanted are copied into the set.
        XMLDocument document;
        if (!parseXMLBody(*body, document)) {
            logLine("DAVResponse: Invalid DAV properties request");
            status_ = 400;
            return;
        }
        xmlNodePtr root = xmlDocGetRootElement(document.doc);
        xmlNodePtr prop = findElement(root, "prop");
        // An allprop element leaves the set empty, which below selects all the known properties,
        // whatever a prop element lists.
        if (prop && !findElement(root, "allprop")) {
            for (xmlNodePtr child = prop->children; child; child = child->next) {
                // Whitespace between the elements shows up as text nodes, which have no property
                // name to offer.
                if (child->type != XML_ELEMENT_NODE)
                    continue;
                std::string name = reinterpret_cast<const char*>(child->name);
                const auto& known = knownProperties();
                if (std::find(known.begin(), known.end(), name) != known.end())
                    properties.insert(name);
                else
                    logLine(KSFormat("DAVResponse: Unknown DAV property requested \"%@\"", name));
            }
        }
    }
    // No list (or none of ours): all properties.
    if (properties.empty())
        properties.insert(knownProperties().begin(), knownProperties().end());

    std::string path = joinPath(rootPath, resourcePath);
    // The root is resolved once for the resource and all its children.
    auto realRoot = HTTPRealPaths::resolvedRootWithSlash(rootPath);
    // A path outside the root gets the same 404 as one that does not exist.
    if (!realRoot || !HTTPRealPaths::isInsideResolvedRoot(path, *realRoot) ||
        !KSFileExistAtPath(path)) {
        status_ = 404;
        return;
    }
    // The resource path has no leading slash, so the root's "" becomes "/" and "docs" becomes
    // "/docs".
    std::string href = "/" + resourcePath;
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
    // The resource itself comes first; depth 1 adds its direct children and goes no deeper.
    xml += propfindEntry(href, path, properties) + "\n";
    if (*depth == "1" && KSDirectoryExistAtPath(path)) {
        std::vector<std::string> names;
        // If the folder cannot be opened, the list of names stays empty and the answer holds the
        // folder's own entry alone.
        if (DIR* dir = ::opendir(path.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                // Half-written files of a PUT in progress are not listed.
                if (name == "." || name == ".." || platform::parseWorkFileName(name))
                    continue;
                names.push_back(name);
            }
            ::closedir(dir);
        }
        // readdir promises no order; sorting makes answers for the same folder content alike.
        std::sort(names.begin(), names.end());
        // Avoids a double slash at the root: "/" is kept, "/docs" becomes "/docs/", and a child is
        // then "/docs/a.txt".
        std::string base = href.back() == '/' ? href : href + "/";
        for (const auto& name : names) {
            std::string child = KSString::stringByAppendingPathComponent(path, name);
            // A link that leads out of the shared folder is not shown.
            if (!HTTPRealPaths::isInsideResolvedRoot(child, *realRoot))
                continue;
            std::string entry = propfindEntry(base + name, child, properties);
            if (!entry.empty())
                xml += entry + "\n";
        }
    }
    xml += "</D:multistatus>\n";
    setXMLBody(xml);
    // 207 is the multistatus code; the status of each item stands inside the XML.
    status_ = 207;
}

void DAVResponse::answerMkcol(const std::string& resourcePath, const std::string& rootPath) {
    std::string path = joinPath(rootPath, resourcePath);
    // The root is there already, so it cannot be created.
    if (resourcePath.empty()) {
        status_ = 405;
        return;
    }
    // Missing parents are reported with 409 and not created along the way.
    if (!KSDirectoryExistAtPath(parentOf(path))) {
        logLine(KSFormat("DAVResponse: Missing intermediate collection(s) for \"%@\"", path));
        status_ = 409;
        return;
    }
    // mkdir tests and creates in one step, so an item that already has the name makes it fail
    // without a separate check that could be outdated by then.
    if (::mkdir(path.c_str(), 0755) != 0) {
        logLine(KSFormat("DAVResponse: Failed creating collection \"%@\"", path));
        status_ = 405;
        return;
    }
    // The new folder is an entry of its parent, so the parent is synced to keep it through a
    // crash. The result does not affect the status.
    KSFileSyncParentDirectoryOfPath(path, nullptr);
}

void DAVResponse::answerMoveOrCopy(bool isMove, const DAVHeaderFields& headers,
                                   const std::string& resourcePath, const std::string& rootPath) {
    // The checks run from the request to the disk: a usable destination (409), a source that may
    // be moved there (403), permission to overwrite (412), an existing parent folder (409). The
    // file system is changed after all of them have passed.
    auto destination = DAVPaths::headerValue(headers, "Destination");
    std::optional<std::string> destinationPath;
    if (destination) {
        // An absolute URL names the path after its authority.
        std::string target = *destination;
        // The search for the path starts 3 characters on, behind "://", so the slashes of the
        // scheme are not taken for it. A URL that ends with its authority means "/".
        if (size_t scheme = target.find("://"); scheme != std::string::npos) {
            size_t slash = target.find('/', scheme + 3);
            target = slash == std::string::npos ? "/" : target.substr(slash);
        }
        // Query and fragment are cut before decoding, so an escaped "%3F" or "%23" remains part of
        // the file name.
        target = target.substr(0, target.find_first_of("?#"));
        auto decoded = KSString::stringByRemovingPercentEncoding(target);
        // A NUL byte would end the path early in the system calls, so such a name is refused, as
        // is one that does not start with "/".
        if (decoded && !decoded->empty() && decoded->front() == '/' &&
            decoded->find('\0') == std::string::npos) {
            std::string full = KSString::stringByStandardizingPath(rootPath + "/" + *decoded);
            // The closing slash keeps a neighbour out: with the root "/srv/dav", the path
            // "/srv/dav2/x" does not match "/srv/dav/". The size comparison excludes the root
            // itself. The text comparison knows nothing of symbolic links, which isInsideRoot
            // resolves.
            std::string prefix = rootPath.back() == '/' ? rootPath : rootPath + "/";
            if (full.compare(0, prefix.size(), prefix) == 0 && full.size() > prefix.size() &&
                DAVPaths::isInsideRoot(full, rootPath))
                destinationPath = full;
        }
    }
    if (!destinationPath) {
        logLine(KSFormat("DAVResponse: Invalid DAV destination \"%@\"", destination));
        status_ = 409;
        return;
    }
    std::string source = joinPath(rootPath, resourcePath);
    // The root cannot be moved or copied, and neither can an item onto itself or a folder into its
    // own inside. The added slash matters: from "/srv/a", "/srv/a/b" is refused while "/srv/ab" is
    // allowed.
    if (resourcePath.empty() || *destinationPath == source ||
        destinationPath->rfind(source + "/", 0) == 0) {
        logLine(KSFormat("DAVResponse: Invalid DAV source \"%@\"", source));
        status_ = 403;
        return;
    }
    if (KSItemExistAtPath(*destinationPath)) {
        auto overwrite = DAVPaths::headerValue(headers, "Overwrite");
        // A request without the header counts as allowing the overwrite; "F" alone, in either
        // case, forbids it.
        if (overwrite && HTTPMessage::equalsIgnoringCase(*overwrite, "F")) {
            logLine(KSFormat("DAVResponse: Pre-existing destination \"%@\"", *destinationPath));
            status_ = 412;
            return;
        }
    }
    if (!KSDirectoryExistAtPath(parentOf(*destinationPath))) {
        logLine(KSFormat("DAVResponse: Missing intermediate collection(s) for \"%@\"",
                         *destinationPath));
        status_ = 409;
        return;
    }
    // An existing destination is replaced in one step: it is set aside and
    // removed only once the new item is in place.
    bool done = isMove ? KSFileMoveItem(source, *destinationPath, nullptr)
                       : KSFileCopyItem(source, *destinationPath, nullptr);
    if (!done) {
        logLine(KSFormat("DAVResponse: Failed %@ \"%@\" to \"%@\"", isMove ? "moving" : "copying",
                         source, *destinationPath));
        status_ = 403;
        return;
    }
    // A move changes two folders, the one that gains the entry and the one that loses it, so both
    // are synced. A copy leaves the source's folder as it was.
    KSFileSyncParentDirectoryOfPath(*destinationPath, nullptr);
    if (isMove)
        KSFileSyncParentDirectoryOfPath(source, nullptr);
}

void DAVResponse::answerLock(const DAVHeaderFields& headers,
                             const std::optional<platform::Bytes>& body,
                             const std::string& resourcePath) {
    // Both stay false when the body is missing or cannot be parsed, so such a request ends in the
    // refusal below.
    bool exclusive = false;
    bool write = false;
    std::string owner;
    XMLDocument document;
    if (body && parseXMLBody(*body, document)) {
        xmlNodePtr root = xmlDocGetRootElement(document.doc);
        xmlNodePtr scope = findElement(root, "lockscope");
        xmlNodePtr type = findElement(root, "locktype");
        // Searching from the children confines the match to the inside of lockscope, so an
        // "exclusive" elsewhere in the body does not count.
        exclusive = scope && findElement(scope->children, "exclusive");
        write = type && findElement(type->children, "write");
        if (xmlNodePtr ownerNode = findElement(root, "owner"))
            owner = textContent(ownerNode);
    }
    auto depth = DAVPaths::headerValue(headers, "Depth");
    // One kind of lock is granted: exclusive, for writing, at depth 0. A missing Depth header
    // differs from "0" and is refused too.
    if (!exclusive || !write || depth != "0") {
        logLine(KSFormat("DAVResponse: Unsupported DAV lock (scope %@, type %@, depth %@)",
                         exclusive ? "exclusive" : "other", write ? "write" : "other", depth));
        status_ = 403;
        return;
    }
    // Made anew for each granted lock. The client gets the same token twice, in the XML and in the
    // Lock-Token header, and the two must agree.
    std::string token = KSFormat("urn:uuid:%@", KSString::aUUID());
    auto timeout = DAVPaths::headerValue(headers, "Timeout");
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<D:prop xmlns:D=\"DAV:\">"
                      "<D:lockdiscovery><D:activelock><D:locktype><D:write/></D:locktype>"
                      "<D:lockscope><D:exclusive/></D:lockscope><D:depth>0</D:depth>";
    // The owner is text from the client, so it is escaped before it goes into the XML, as is the
    // timeout below.
    if (!owner.empty())
        xml += "<D:owner>" + KSString::stringForXMLContent(owner) + "</D:owner>";
    // The client's own timeout text is repeated, with "Infinite" if it sent none; no timer is
    // started for it.
    xml += "<D:timeout>" +
           KSString::stringForXMLContent(timeout ? *timeout : std::string("Infinite")) +
           "</D:timeout><D:locktoken><D:href>" + token +
           "</D:href></D:locktoken><D:lockroot><D:href>" +
           DAVPaths::escapedHref("/" + resourcePath) +
           "</D:href></D:lockroot></D:activelock></D:lockdiscovery></D:prop>\n";
    setXMLBody(xml);
    // The header form of the token is enclosed in angle brackets, unlike the one in the XML.
    headers_["Lock-Token"] = "<" + token + ">";
}

void DAVResponse::answerUnlock(const DAVHeaderFields& headers) {
    // Locks are granted without being kept, so any token is released.
    if (!DAVPaths::headerValue(headers, "Lock-Token")) {
        logLine("DAVResponse: Missing DAV lock token");
        status_ = 400;
    }
}
