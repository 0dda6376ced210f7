#include "foundation/xml/KSXMLParser.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSWaitingCaller.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

// libxml2's own limit of element nesting, which its push parser does not
// apply: a document nested deeper is refused as its other readers refuse
// it, before readers keep state and stores keep trees per level.
constexpr size_t kMaxElementDepth = 256;

// A text of the common library's string table.
std::string localizedString(const std::string& key) {
    auto bundle = platform::Bundle::main()->bundleNamed("libKSResources", "bundle");
    if (!bundle)
        return key;
    return bundle->localizedStringForKeyValueTable(key, std::string(), "ksstring");
}

// Failures of the URL loading that are part of normal life (no network, no
// host) and not worth a log line.
bool isRoutineURLFailure(const KSError& error) {
    if (error.domain() != net::URLErrorDomain)
        return false;
    switch (error.code()) {
    case net::URLErrorCancelled:
    case net::URLErrorNotConnectedToInternet:
    case net::URLErrorCannotConnectToHost:
    case net::URLErrorDNSLookupFailed:
        return true;
    default:
        return false;
    }
}

// libxml2 hands attribute values to a SAX2 reader with every "&" written as
// "&#38;" (the rest of the value is decoded already).
void appendAttributeValue(std::string& out, const char* begin, const char* end) {
    std::string_view value(begin, size_t(end - begin));
    size_t start = 0;
    for (size_t amp = value.find('&'); amp != std::string_view::npos;
         amp = value.find('&', start)) {
        out.append(value.substr(start, amp - start));
        out += '&';
        start = value.substr(amp).starts_with("&#38;") ? amp + 5 : amp + 1;
    }
    out.append(value.substr(start));
}

// Attribute values are mostly short: a plain loop beats a call to memchr.
bool containsAmpersand(const char* text, size_t length) {
    if (length > 32)
        return std::memchr(text, '&', length) != nullptr;
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '&')
            return true;
    return false;
}

std::string trimmedMessage(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// The libxml2 side: one static handler table for every parser.
struct KSXMLParserSAX {
    static KSXMLParser* parser(void* context) { return static_cast<KSXMLParser*>(context); }

    static void startDocument(void* context) {
        KSXMLParser* p = parser(context);
        if (p->isAcceptingEvents())
            p->didStartParse();
    }

    static void endDocument(void* context) {
        KSXMLParser* p = parser(context);
        if (p->isAcceptingEvents())
            p->endParse();
    }

    static void characters(void* context, const xmlChar* bytes, int length) {
        if (length > 0)
            parser(context)->handleCharacters(reinterpret_cast<const char*>(bytes), size_t(length));
    }

    static void startElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int, const xmlChar** attributes) {
        KSXMLParser* p = parser(context);
        if (!p->isAcceptingEvents())
            return;
        p->m_eventName = &p->eventName(localname, prefix);
        p->m_eventNamespaceCount = namespaceCount;
        p->m_eventNamespaces = namespaces;
        p->handleStartElement(attributeCount, attributes);
    }

    static void endElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar*) {
        KSXMLParser* p = parser(context);
        if (!p->isAcceptingEvents())
            return;
        p->m_eventName = &p->eventName(localname, prefix);
        p->handleEndElement();
    }

    // The attribute dictionary of a start tag: keyed by the name as
    // written (a prefixed one with its prefix, so that p:x and q:x stay
    // apart), values in document order.
    static void fillAttributes(KSXMLAttributes& dictionary, int count, const xmlChar** attributes) {
        // Each attribute: local name, prefix, URI, value, end of value.
        auto text = [](const xmlChar* t) { return reinterpret_cast<const char*>(t); };
        // Prefixed names are rare (mostly one on the root): only they are
        // built.
        std::vector<std::string> qualified;
        for (int i = 0; i < count; ++i) {
            if (!attributes[5 * i + 1])
                continue;
            qualified.resize(size_t(count));
            qualified[size_t(i)] =
                std::string(text(attributes[5 * i + 1])) + ":" + text(attributes[5 * i]);
        }
        KSXMLElementRecycler::fillAttributes(
            dictionary, size_t(count),
            [&](size_t i) {
                return attributes[5 * i + 1] ? qualified[i].c_str() : text(attributes[5 * i]);
            },
            [attributes](size_t i) {
                const char* begin = reinterpret_cast<const char*>(attributes[5 * i + 3]);
                const char* end = reinterpret_cast<const char*>(attributes[5 * i + 4]);
                size_t length = size_t(end - begin);
                if (!containsAmpersand(begin, length))
                    return std::optional<std::string>(std::in_place, begin, length);
                std::optional<std::string> value(std::in_place);
                appendAttributeValue(*value, begin, end);
                return value;
            });
    }

    // Whether a text lies in the parser's dictionary, where it stays
    // unchanged until the parser context is freed.
    static bool isDictionaryText(const void* context, const char* text) {
        auto ctxt = static_cast<const xmlParserCtxt*>(context);
        return ctxt->dict && xmlDictOwns(ctxt->dict, reinterpret_cast<const xmlChar*>(text)) == 1;
    }

    static void structuredError(void* context, xmlErrorPtr error) {
        if (!error)
            return;
        parser(context)->handleLibxmlError(error->level, trimmedMessage(error->message),
                                           error->line, error->int2);
    }

    static void printfError(void* context, const char* format, ...) {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        vsnprintf(buffer, sizeof buffer, format ? format : "", args);
        va_end(args);
        parser(context)->handleLibxmlError(-1, trimmedMessage(buffer), 0, 0);
    }

    static xmlSAXHandler* handler() {
        static xmlSAXHandler table = [] {
            xmlSAXHandler h{};
            h.initialized = XML_SAX2_MAGIC;
            h.startDocument = startDocument;
            h.endDocument = endDocument;
            h.characters = characters;
            h.error = printfError;
            h.startElementNs = startElement;
            h.endElementNs = endElement;
            h.serror = structuredError;
            return h;
        }();
        return &table;
    }
};

const std::string& KSXMLParser::eventName(const unsigned char* localname,
                                          const unsigned char* prefix) {
    return m_names.elementName(reinterpret_cast<const char*>(localname),
                               reinterpret_cast<const char*>(prefix),
                               KSXMLParserSAX::isDictionaryText, m_parserCtxt);
}

// ---- creation ----

KSXMLParser::KSXMLParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    m_parserCtxt = newParserContext();
    m_currentPath.reserve(256);
    m_stringBuffer.reserve(256);
    m_currentElementDataArray.reserve(5);
    m_pathLengths.reserve(5);
    m_secondReferences.reserve(5);
}

KSXMLParser::KSXMLParser(std::shared_ptr<KSConnection> connection) : KSXMLParser() {
    m_connection = std::move(connection);
}

KSXMLParser::~KSXMLParser() {
    freeParserContext();
}

_xmlParserCtxt* KSXMLParser::newParserContext() {
    return xmlCreatePushParserCtxt(KSXMLParserSAX::handler(), this, nullptr, 0, nullptr);
}

void KSXMLParser::freeParserContext() {
    if (!m_parserCtxt)
        return;
    // A document with entity declarations makes libxml2 build a document of
    // its own for them (even for a SAX reader); freeing the context leaves
    // that document to its owner.
    if (m_parserCtxt->myDoc)
        xmlFreeDoc(m_parserCtxt->myDoc);
    xmlFreeParserCtxt(m_parserCtxt);
    m_parserCtxt = nullptr;
    m_contextUsed = false;
}

std::shared_ptr<KSConnection> KSXMLParser::cloneConnection() const {
    std::lock_guard lock(m_mutex);
    return m_connection ? m_connection->cloneConnect() : nullptr;
}

// ---- one-call parses ----

KSXMLElementDataRef KSXMLParser::parseConnection(const std::shared_ptr<KSConnection>& connection,
                                                 KSError* error) {
    return parseConnectionWithExpectedRootElement(connection, std::nullopt, error);
}

KSXMLElementDataRef KSXMLParser::parseConnectionWithExpectedRootElement(
    const std::shared_ptr<KSConnection>& connection,
    const std::optional<std::string>& expectedRootElement, KSError* error) {
    if (!connection)
        return nullptr;
    auto parser = std::make_shared<KSXMLParser>(connection);
    parser->setExpectedRootElement(expectedRootElement);
    return parser->parseResultWithError(error);
}

KSXMLElementDataRef KSXMLParser::parseData(const std::shared_ptr<const platform::Bytes>& data,
                                           KSError* error) {
    return parseDataWithExpectedRootElement(data, std::nullopt, error);
}

KSXMLElementDataRef
KSXMLParser::parseDataWithExpectedRootElement(const std::shared_ptr<const platform::Bytes>& data,
                                              const std::optional<std::string>& expectedRootElement,
                                              KSError* error) {
    if (!data)
        return nullptr;
    return parseConnectionWithExpectedRootElement(
        std::make_shared<KSDataConnection>(data, nullptr, nullptr), expectedRootElement, error);
}

KSXMLElementDataRef KSXMLParser::parseUTF8String(const std::optional<std::string>& string,
                                                 KSError* error) {
    return parseUTF8StringWithExpectedRootElement(string, std::nullopt, error);
}

KSXMLElementDataRef KSXMLParser::parseUTF8StringWithExpectedRootElement(
    const std::optional<std::string>& string, const std::optional<std::string>& expectedRootElement,
    KSError* error) {
    if (!string)
        return nullptr;
    return parseDataWithExpectedRootElement(
        std::make_shared<const platform::Bytes>(string->begin(), string->end()),
        expectedRootElement, error);
}

KSXMLElementDataRef KSXMLParser::parseFileAtPath(const std::optional<std::string>& path,
                                                 KSError* error) {
    return parseFileAtPathWithExpectedRootElement(path, std::nullopt, error);
}

KSXMLElementDataRef KSXMLParser::parseFileAtPathWithExpectedRootElement(
    const std::optional<std::string>& path, const std::optional<std::string>& expectedRootElement,
    KSError* error) {
    if (!path)
        return nullptr;
    return parseConnectionWithExpectedRootElement(
        std::make_shared<KSFileConnection>(*path, nullptr, nullptr), expectedRootElement, error);
}

std::optional<std::string> KSXMLParser::rootElementNameOfFileAtPath(const std::string& path) {
    auto parser = initWithFilePath(path);
    parser->_onlyGetRootElementName = true;
    KSXMLElementDataRef root = parser->parseResultWithError(nullptr);
    if (!root)
        return std::nullopt;
    return root->name();
}

KSError KSXMLParser::contentErrorWithLocalizedFailureReason(const std::string& reason) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSErrorDomainXMLParser, KSXMLParserErrorContent, localizedString("XML_Parse_Error"),
        reason);
}

// ---- running ----

void KSXMLParser::setExpectedRootElement(std::optional<std::string> name) {
    std::lock_guard lock(m_mutex);
    m_expectedRootElement = std::move(name);
}

KSError KSXMLParser::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void KSXMLParser::setError(KSError error) {
    std::lock_guard lock(m_mutex);
    m_error = std::move(error);
}

void KSXMLParser::prepareForParse() {
    m_isBusy.store(true);
    m_canceled.store(false);
    m_endPending = false;
    m_matchExpectedRootElement = false;
    m_currentPath.clear();
    m_stringBuffer.clear();
    _connectReceiveBuffer.clear();
    _adjustedBufferData.clear();
    _invalidBufferData.clear();
    m_elementData = nullptr;
    m_currentElementDataArray.clear();
    m_pathLengths.clear();
    m_secondReferences.clear();
    m_error = KSError();
    m_recycler.clear();
    m_names.clear();
    if (!m_parserCtxt)
        m_parserCtxt = newParserContext(); // a synchronous parse freed the last one
    if (!m_parserCtxt)
        return;
    if (m_contextUsed)
        xmlCtxtResetPush(m_parserCtxt, nullptr, 0, nullptr, nullptr);
    m_contextUsed = true;
    // Never load external entities or DTDs, never use the network.
    xmlCtxtUseOptions(m_parserCtxt, XML_PARSE_NONET);
}

void KSXMLParser::startParseOnProgressOnCanceledOnCompletion(
    KSXMLParserProgressBlock progress, KSXMLParserCanceledBlock canceled,
    KSXMLParserCompletionBlock completion) {
    if (isBusy())
        cancel();
    std::shared_ptr<KSConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        prepareForParse();
        m_progressBlock = std::move(progress);
        m_canceledBlock = std::move(canceled);
        m_completionBlock = std::move(completion);
        connection = m_connection;
        if (!connection || !m_parserCtxt) {
            // Nothing to read: the parse ends at once, so a waiting caller
            // is always answered.
            m_error = KSConnectionError(KSConnectionErrorNoSource);
            endParse();
            return;
        }
    }
    auto self = shared_from_this();
    if (connection->delegate() != self)
        connection->setDelegate(self);
    connection->start();
}

void KSXMLParser::startParseOnCancelOrCompletion(KSXMLParserCancelOrCompletionBlock block) {
    if (!block) {
        startParseOnProgressOnCanceledOnCompletion(nullptr, nullptr, nullptr);
        return;
    }
    startParseOnProgressOnCanceledOnCompletion(
        nullptr, [block] { block(true, KSError()); },
        [block](const KSError& error) { block(false, error); });
}

bool KSXMLParser::parseOnProgressQuit(KSXMLParserProgressBlock progress, const KSQuitFlag* quit,
                                      KSError* error) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool success = false;
        KSError error;
    };
    auto outcome = std::make_shared<Outcome>();
    auto signal = [outcome](bool success, const KSError& error) {
        std::lock_guard lock(outcome->mutex);
        outcome->success = success;
        outcome->error = error;
        outcome->finished = true;
        outcome->done.notify_all();
    };
    {
        std::lock_guard lock(m_mutex);
        m_quit = quit;
        m_waitingCaller = std::this_thread::get_id();
    }
    startParseOnProgressOnCanceledOnCompletion(
        std::move(progress), [signal] { signal(false, KSError()); },
        [signal](const KSError& e) { signal(!e, e); });
    bool success;
    {
        std::unique_lock lock(outcome->mutex);
        outcome->done.wait(lock, [&] { return outcome->finished; });
        KSSetError(error, outcome->error);
        success = outcome->success && !KSQuitRequested(quit);
    }
    // Not under the outcome's lock: the delivery queue signals it while
    // holding the parser's lock, so the two are always taken in that order.
    // Once this lock is ours the delivery that ended the parse is done with
    // libxml2.
    std::lock_guard parserLock(m_mutex);
    m_quit = nullptr;
    m_waitingCaller.reset();
    // The connection's worker may still hold a reference to this parser and
    // drop the last one after the caller has let go, even while the program
    // exits and libxml2 tears down its globals. The context is freed here,
    // on the caller's thread, so that a parser destroyed there no longer
    // calls into libxml2; the next parse makes a new one.
    if (!m_isBusy.load())
        freeParserContext();
    return success;
}

bool KSXMLParser::parseWithError(KSError* error) {
    return parseOnProgressQuit(nullptr, nullptr, error);
}

KSXMLElementDataRef KSXMLParser::parseResultWithError(KSError* error) {
    KSError failure;
    parseOnProgressQuit(nullptr, nullptr, &failure);
    KSSetError(error, failure);
    if (failure)
        return nullptr;
    std::lock_guard lock(m_mutex);
    return m_elementData;
}

bool KSXMLParser::cancel() {
    std::lock_guard lock(m_mutex);
    if (!m_isBusy.load() || m_endPending)
        return false;
    m_canceled.store(true);
    if (m_connection)
        m_connection->cancel();
    xmlStopParser(m_parserCtxt);
    endParse();
    return true;
}

void KSXMLParser::stopParse() {
    std::lock_guard lock(m_mutex);
    if (!m_isBusy.load() || m_endPending)
        return;
    if (m_connection)
        m_connection->cancel();
    xmlStopParser(m_parserCtxt);
    endParse();
}

void KSXMLParser::endParse() {
    if (m_inLibxml) {
        // libxml2 is on the stack: end once xmlParseChunk has returned.
        if (!m_endPending) {
            m_endPending = true;
            xmlStopParser(m_parserCtxt);
        }
        return;
    }
    m_endPending = false;
    if (!m_isBusy.exchange(false))
        return;
    didEndParse();
    std::shared_ptr<KSConnection> connection = std::move(m_connection);
    m_connection = nullptr;
    m_currentPath.clear();
    m_stringBuffer.clear();
    m_currentElementDataArray.clear();
    m_pathLengths.clear();
    m_secondReferences.clear();
    _connectReceiveBuffer.clear();
    _adjustedBufferData.clear();
    _invalidBufferData.clear();
    m_recycler.clear();
    m_names.clear();
    // The blocks go before they run: a block may start another parse.
    auto progress = std::move(m_progressBlock);
    auto canceled = std::move(m_canceledBlock);
    auto completion = std::move(m_completionBlock);
    m_progressBlock = nullptr;
    m_canceledBlock = nullptr;
    m_completionBlock = nullptr;
    if (m_canceled.load()) {
        if (canceled)
            canceled();
        return;
    }
    KSError error = m_error;
    if (progress && !error)
        progress(1.0f);
    if (completion)
        completion(error);
}

void KSXMLParser::failWith(KSError error) {
    m_error = std::move(error);
    if (m_connection)
        m_connection->cancel();
    xmlStopParser(m_parserCtxt);
    endParse();
}

// ---- the connection's deliveries ----

void KSXMLParser::feed(std::span<const uint8_t> bytes, bool terminate) {
    m_inLibxml = true;
    int status = xmlParseChunk(m_parserCtxt, reinterpret_cast<const char*>(bytes.data()),
                               int(bytes.size()), terminate ? 1 : 0);
    m_inLibxml = false;
    if (m_endPending) {
        endParse();
        return;
    }
    // libxml2 halts on bytes its decoder cannot convert (a declared encoding
    // the text does not follow) without a word to the handlers: the parse
    // would otherwise end as a success with the document cut short.
    if (status != XML_ERR_OK && m_parserCtxt->instate == XML_PARSER_EOF && isAcceptingEvents())
        handleLibxmlError(-1, "Input conversion failed due to input error", 0, 0);
}

void KSXMLParser::connectionDidReceiveData(KSConnection& connection,
                                           std::span<const uint8_t> data) {
    if (data.empty())
        return;
    auto keep = shared_from_this();
    std::lock_guard lock(m_mutex);
    KSWaitingCaller::Scope acting(m_waitingCaller);
    if (!isAcceptingEvents())
        return; // data after the end of a parse is not parsed
    // libxml2 takes an int length: hand over very large pieces in parts.
    constexpr size_t kMaxPiece = 1u << 30;
    for (size_t offset = 0; offset < data.size() && isAcceptingEvents(); offset += kMaxPiece) {
        auto piece = data.subspan(offset, std::min(kMaxPiece, data.size() - offset));
        if (needIgnoreCommonError())
            feedRepairing(piece);
        else
            feed(piece, false);
    }
    if (m_error) {
        connection.cancel();
        return;
    }
    if (m_progressBlock && isAcceptingEvents()) {
        int64_t expected = connection.expectedContentLength();
        float fraction =
            expected > 0 ? float(connection.receivedContentLength()) / float(expected) : 0.0f;
        m_progressBlock(std::clamp(fraction, 0.0f, 0.99f));
    }
}

void KSXMLParser::connectionDidFinishLoading(KSConnection& connection) {
    (void)connection;
    auto keep = shared_from_this();
    std::lock_guard lock(m_mutex);
    KSWaitingCaller::Scope acting(m_waitingCaller);
    if (!isAcceptingEvents())
        return;
    feed({}, true); // a held-back incomplete character is dropped
    // libxml2 ends every document with its end or an error; should it not,
    // the parse still ends so that waiting callers are answered.
    endParse();
}

void KSXMLParser::connectionDidCancelLoading(KSConnection& connection) {
    (void)connection;
}

void KSXMLParser::connectionDidFailWithError(KSConnection& connection, const KSError& error) {
    (void)connection;
    auto keep = shared_from_this();
    std::lock_guard lock(m_mutex);
    KSWaitingCaller::Scope acting(m_waitingCaller);
    if (!isAcceptingEvents())
        return;
    m_error = error;
    if (error.domain() != net::URLErrorDomain || !isRoutineURLFailure(error))
        KSLogError("XML connection fail: %@", error.localizedDescription());
    xmlStopParser(m_parserCtxt);
    endParse();
}

// Scans the received bytes for UTF-8: valid sequences pass, a run of other
// bytes is read as ISO Latin 1, and an incomplete sequence at the end waits
// for the next piece.
void KSXMLParser::feedRepairing(std::span<const uint8_t> bytes) {
    _connectReceiveBuffer.insert(_connectReceiveBuffer.end(), bytes.begin(), bytes.end());
    _adjustedBufferData.clear();
    _invalidBufferData.clear();
    const platform::Bytes& in = _connectReceiveBuffer;
    auto flush = [this] {
        for (uint8_t b : _invalidBufferData) {
            _adjustedBufferData.push_back(uint8_t(0xC0 | (b >> 6)));
            _adjustedBufferData.push_back(uint8_t(0x80 | (b & 0x3F)));
        }
        _invalidBufferData.clear();
    };
    size_t i = 0, n = in.size(), heldBack = n;
    while (i < n) {
        uint8_t c = in[i];
        if (c < 0x80) {
            flush();
            size_t run = i;
            while (run < n && in[run] < 0x80)
                ++run;
            _adjustedBufferData.insert(_adjustedBufferData.end(), in.begin() + i, in.begin() + run);
            i = run;
            continue;
        }
        size_t length = c >= 0xFC && c < 0xFE   ? 6
                        : c >= 0xF8 && c < 0xFC ? 5
                        : c >= 0xF0 && c < 0xF8 ? 4
                        : c >= 0xE0 && c < 0xF0 ? 3
                        : c >= 0xC0 && c < 0xE0 ? 2
                                                : 0;
        bool wellFormed = length != 0;
        for (size_t k = 1; wellFormed && k < length && i + k < n; ++k)
            wellFormed = (in[i + k] & 0xC0) == 0x80;
        if (!wellFormed) {
            _invalidBufferData.push_back(c);
            ++i;
            continue;
        }
        if (i + length > n) {
            heldBack = i;
            break;
        }
        flush();
        _adjustedBufferData.insert(_adjustedBufferData.end(), in.begin() + i,
                                   in.begin() + i + length);
        i += length;
    }
    flush();
    _connectReceiveBuffer.erase(_connectReceiveBuffer.begin(),
                                _connectReceiveBuffer.begin() + heldBack);
    if (!_adjustedBufferData.empty())
        feed(_adjustedBufferData, false);
}

// ---- events ----

void KSXMLParser::handleCharacters(const char* bytes, size_t length) {
    if (isAcceptingEvents())
        m_stringBuffer.append(bytes, length);
}

void KSXMLParser::handleStartElement(int attributeCount, const unsigned char** attributes) {
    const std::string& name = *m_eventName;
    m_stringBuffer.clear();
    if (KSQuitRequested(m_quit)) {
        cancel();
        return;
    }
    if (m_pathLengths.size() >= kMaxElementDepth) {
        std::string reason =
            KSFormat("Excessive depth in document: %lu line: %d", (unsigned long)kMaxElementDepth,
                     xmlSAX2GetLineNumber(m_parserCtxt));
        KSLogError("XML parse fail: %@", reason);
        failWith(KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            KSErrorDomainXMLParser, KSXMLParserErrorParse, localizedString("XML_Parse_Error"),
            reason));
        return;
    }
    if (!m_matchExpectedRootElement) {
        if (m_expectedRootElement && name != *m_expectedRootElement) {
            failWith(contentErrorWithLocalizedFailureReason(
                localizedString("XML_RootElement_Not_Match_Expected_Error")));
            return;
        }
        m_matchExpectedRootElement = true;
    }
    // A kept element may come with a second reference, which takes its
    // place among the parent's children without counting up.
    auto [element, second] = m_recycler.takeElement(name);
    if (attributeCount > 0) {
        KSXMLAttributesRef dictionary = m_recycler.takeAttributes(uint64_t(attributeCount));
        KSXMLParserSAX::fillAttributes(*dictionary, attributeCount, attributes);
        element->setAttributes(std::move(dictionary));
    }
    if (m_eventNamespaceCount > 0) {
        // Each declaration: prefix (null for the default namespace), URI.
        KSXMLNamespaceDeclarations declarations;
        declarations.reserve(size_t(m_eventNamespaceCount));
        auto text = [](const unsigned char* t) {
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        for (int i = 0; i < m_eventNamespaceCount; ++i)
            declarations.push_back(
                {text(m_eventNamespaces[2 * i]), text(m_eventNamespaces[2 * i + 1])});
        element->setNamespaceDeclarations(std::move(declarations));
    }
    const KSXMLAttributesRef& elementAttributes = element->attributes();
    if (!m_currentElementDataArray.empty()) {
        KSXMLElementData& top = *m_currentElementDataArray.back();
        if (!top.subElements())
            top.setSubElements(m_recycler.takeSubElementArray());
        if (second)
            top.subElements()->push_back(std::move(second));
        else
            top.subElements()->push_back(element);
        m_currentElementDataArray.push_back(std::move(element));
        m_pathLengths.push_back(m_currentPath.size());
        m_secondReferences.emplace_back();
        if (!m_currentPath.empty())
            m_currentPath += '>';
        m_currentPath += name;
    } else {
        m_elementData = second ? std::move(second) : element;
        if (_onlyGetRootElementName) {
            if (m_connection)
                m_connection->cancel(); // the rest of the source is not needed
            xmlStopParser(m_parserCtxt);
            endParse();
            return;
        }
        m_currentElementDataArray.push_back(std::move(element));
        m_pathLengths.push_back(m_currentPath.size());
        m_secondReferences.emplace_back();
    }
    didStartElementAttributes(name, elementAttributes);
}

void KSXMLParser::handleEndElement() {
    const std::string& name = *m_eventName;
    if (!m_matchExpectedRootElement || m_currentElementDataArray.empty())
        return;
    KSXMLElementData& top = *m_currentElementDataArray.back();
    if (!top.hasSubElements())
        m_recycler.setContent(top, m_stringBuffer);
    didEndElement(name);
    if (!isAcceptingEvents())
        return; // a hook ended the parse
    KSXMLElementDataRef element = std::move(m_currentElementDataArray.back());
    m_currentElementDataArray.pop_back();
    KSXMLElementDataRef second = std::move(m_secondReferences.back());
    m_secondReferences.pop_back();
    // An element the reader has removed from the tree, and holds nowhere
    // else, ends here: its parts serve the elements that follow.
    if (element.use_count() == (second ? 2 : 1)) {
        m_recycler.recycle(*element);
        m_recycler.keepElement(std::move(element), std::move(second));
    }
    // What the element's start tag appended is still there (tags nest, and
    // an end tag has its start tag's name): cut it off without searching.
    size_t previous = m_pathLengths.back();
    m_pathLengths.pop_back();
    size_t appended = m_currentPath.size() - previous;
    if (appended != 0 && appended == name.size() + (previous != 0 ? 1 : 0))
        m_currentPath.resize(previous);
    else
        removeLastPathComponent(name);
    m_stringBuffer.clear();
}

// The path loses the element's name: the component after the last ">"
// when it is the name, or the whole path when it is just the name.
void KSXMLParser::removeLastPathComponent(const std::string& name) {
    size_t last = m_currentPath.rfind('>');
    if (last != std::string::npos) {
        if (std::string_view(m_currentPath).substr(last + 1) == name)
            m_currentPath.erase(last);
    } else if (m_currentPath == name) {
        m_currentPath.clear();
    }
}

void KSXMLParser::handleLibxmlError(int level, const std::string& message, int line, int column) {
    if (!isAcceptingEvents())
        return;
    // level -1: the printf-style channel, which always ends the parse.
    if (level != -1 && level != XML_ERR_FATAL && needIgnoreCommonError())
        return;
    std::string reason = message;
    if (level != -1) {
        reason += KSFormat(" line: %d", line);
        if (column != 0)
            reason += KSFormat(" column: %d", column);
    }
    KSLogError("XML parse fail: %@", reason);
    failWith(KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        KSErrorDomainXMLParser, KSXMLParserErrorParse, localizedString("XML_Parse_Error"), reason));
}

// ---- questions ----

bool KSXMLParser::currentPathMatch(std::string_view path) const {
    return m_matchExpectedRootElement && m_currentPath == path;
}

bool KSXMLParser::currentPathMatchOneOf(std::initializer_list<std::string_view> paths) const {
    return std::any_of(paths.begin(), paths.end(),
                       [this](std::string_view p) { return currentPathMatch(p); });
}

bool KSXMLParser::currentPathEndMatch(std::string_view path) const {
    if (!m_matchExpectedRootElement)
        return false;
    std::string_view current = m_currentPath;
    if (current == path)
        return true;
    return current.size() > path.size() && current.ends_with(path) &&
           current[current.size() - path.size() - 1] == '>';
}

bool KSXMLParser::currentPathContain(std::string_view path) const {
    if (!m_matchExpectedRootElement)
        return false;
    std::string_view current = m_currentPath;
    if (current == path)
        return true;
    size_t at = current.find(path);
    if (path.empty() || at == std::string_view::npos)
        return false;
    bool startBounded = at == 0 || current[at - 1] == '>';
    size_t end = at + path.size();
    bool endBounded = end == current.size() || current[end] == '>';
    return startBounded && endBounded;
}

KSXMLElementDataRef KSXMLParser::currentElementData() const {
    return m_currentElementDataArray.empty() ? nullptr : m_currentElementDataArray.back();
}

KSXMLElementDataRef KSXMLParser::currentParentElementData() const {
    size_t n = m_currentElementDataArray.size();
    return n < 2 ? nullptr : m_currentElementDataArray[n - 2];
}

KSXMLElementDataRef KSXMLParser::currentSiblingElementData(std::string_view path) const {
    auto parent = currentParentElementData();
    return parent ? parent->subElementDataAtPath(path) : nullptr;
}

std::optional<KSXMLElementDataArray>
KSXMLParser::currentSiblingElementDatas(std::string_view path) const {
    auto parent = currentParentElementData();
    return parent ? parent->subElementDatasAtPath(path) : std::nullopt;
}

void KSXMLParser::removeCurrentElementData() {
    size_t n = m_currentElementDataArray.size();
    if (n < 2 || !m_currentElementDataArray[n - 2]->subElements())
        return;
    const KSXMLElementDataRef& current = m_currentElementDataArray[n - 1];
    auto& siblings = *m_currentElementDataArray[n - 2]->subElements();
    // The current element is nearly always the last child.
    for (size_t i = siblings.size(); i-- > 0;) {
        if (siblings[i] == current) {
            // The parser keeps the children's reference until the element
            // closes: no counting down now and up again for the next one.
            KSXMLElementDataRef& second = m_secondReferences[n - 1];
            if (!second)
                second = std::move(siblings[i]);
            siblings.erase(siblings.begin() + ptrdiff_t(i));
            return;
        }
    }
}

double KSXMLParser::currentDoubleValue() const {
    return KSString::doubleValue(m_stringBuffer);
}

int32_t KSXMLParser::currentIntValue() const {
    return KSString::intValue(m_stringBuffer);
}
