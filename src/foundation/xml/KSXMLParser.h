#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/net/KSConnection.h"
#include "foundation/net/KSLocalConnections.h"
#include "foundation/net/KSURLConnection.h"
#include "foundation/xml/KSXMLElementData.h"
#include "foundation/xml/KSXMLElementRecycler.h"
#include "foundation/xml/KSXMLNameTable.h"
#include "platform/KSError.h"

inline constexpr const char* KSErrorDomainXMLParser = "KSErrorDomainXMLParser";

enum KSXMLParserErrorCode : int64_t {
    // libxml2 reported an error; the failure reason is its message.
    KSXMLParserErrorParse = 0,
    // The root element is not the expected one, or a subclass found the
    // content wrong.
    KSXMLParserErrorContent = 1,
};

using KSXMLParserProgressBlock = std::function<void(float progress)>;
using KSXMLParserCanceledBlock = std::function<void()>;
// "No error" on success.
using KSXMLParserCompletionBlock = std::function<void(const KSError& error)>;
using KSXMLParserCancelOrCompletionBlock = std::function<void(bool canceled, const KSError& error)>;

struct _xmlParserCtxt;

// The streaming XML reader: feeds what a connection delivers into libxml2's
// SAX2 push parser, keeps the stack of open elements, the current ">" path
// below the root and the text of the current element, and builds a tree of
// KSXMLElementData as it goes. Readers of particular formats derive from it,
// override the hooks and ask about the current path; they keep memory small
// on large files by removing elements they have read
// (removeCurrentElementData).
//
// A parser reads its source once (the end of a parse lets the connection
// go). Hooks, blocks and libxml2 callbacks run on the connection's delivery
// queue, one event at a time; the synchronous forms block their calling
// thread, which must not be that queue. External entities, DTDs and the
// network are never loaded. Parsers must be owned by a shared pointer.
class KSXMLParser : public KSConnectionDelegate,
                    public KSOperation,
                    public std::enable_shared_from_this<KSXMLParser> {
public:
    KSXMLParser();
    explicit KSXMLParser(std::shared_ptr<KSConnection> connection);
    ~KSXMLParser() override;
    KSXMLParser(const KSXMLParser&) = delete;
    KSXMLParser& operator=(const KSXMLParser&) = delete;

    // Creation over the usual sources; P is the parser class to make (it
    // needs a constructor taking the connection).
    template <typename P = KSXMLParser>
    static std::shared_ptr<P> initWithConnection(std::shared_ptr<KSConnection> connection) {
        return std::make_shared<P>(std::move(connection));
    }
    // The bytes are shared, not copied, and must not change during the parse.
    template <typename P = KSXMLParser>
    static std::shared_ptr<P> initWithData(std::shared_ptr<const platform::Bytes> data) {
        return initWithConnection<P>(
            std::make_shared<KSDataConnection>(std::move(data), nullptr, nullptr));
    }
    template <typename P = KSXMLParser>
    static std::shared_ptr<P> initWithUTF8String(std::string_view string) {
        return initWithData<P>(
            std::make_shared<const platform::Bytes>(string.begin(), string.end()));
    }
    template <typename P = KSXMLParser>
    static std::shared_ptr<P> initWithFilePath(std::string path) {
        return initWithConnection<P>(
            std::make_shared<KSFileConnection>(std::move(path), nullptr, nullptr));
    }
    template <typename P = KSXMLParser>
    static std::shared_ptr<P> initWithURLStringTimeout(const std::string& url, double timeout) {
        return initWithConnection<P>(
            std::make_shared<KSURLConnection>(url, timeout, nullptr, nullptr));
    }
    // Over a fresh copy of the other parser's source; empty when it has none
    // (its parse has ended) or the source cannot be read again.
    template <typename P = KSXMLParser>
    static std::shared_ptr<P> initWithConnectionOfParser(const KSXMLParser& other) {
        auto connection = other.cloneConnection();
        return connection ? initWithConnection<P>(std::move(connection)) : nullptr;
    }

    // One-call parses into an element tree (a plain KSXMLParser each time).
    // A nil input answers nil and leaves the error alone.
    static KSXMLElementDataRef parseConnection(const std::shared_ptr<KSConnection>& connection,
                                               KSError* error);
    static KSXMLElementDataRef
    parseConnectionWithExpectedRootElement(const std::shared_ptr<KSConnection>& connection,
                                           const std::optional<std::string>& expectedRootElement,
                                           KSError* error);
    static KSXMLElementDataRef parseData(const std::shared_ptr<const platform::Bytes>& data,
                                         KSError* error);
    static KSXMLElementDataRef
    parseDataWithExpectedRootElement(const std::shared_ptr<const platform::Bytes>& data,
                                     const std::optional<std::string>& expectedRootElement,
                                     KSError* error);
    static KSXMLElementDataRef parseUTF8String(const std::optional<std::string>& string,
                                               KSError* error);
    static KSXMLElementDataRef
    parseUTF8StringWithExpectedRootElement(const std::optional<std::string>& string,
                                           const std::optional<std::string>& expectedRootElement,
                                           KSError* error);
    static KSXMLElementDataRef parseFileAtPath(const std::optional<std::string>& path,
                                               KSError* error);
    static KSXMLElementDataRef
    parseFileAtPathWithExpectedRootElement(const std::optional<std::string>& path,
                                           const std::optional<std::string>& expectedRootElement,
                                           KSError* error);
    // Reads only up to the root start tag; nil when there is none.
    static std::optional<std::string> rootElementNameOfFileAtPath(const std::string& path);
    // Code 1 with the localized "XML_Parse_Error" and the reason; for content
    // errors of subclasses.
    static KSError contentErrorWithLocalizedFailureReason(const std::string& reason);

    // Asynchronous start; a running parse is cancelled first. Every block
    // may be empty. Exactly one of canceled and completion runs at the end.
    void startParseOnProgressOnCanceledOnCompletion(KSXMLParserProgressBlock progress,
                                                    KSXMLParserCanceledBlock canceled,
                                                    KSXMLParserCompletionBlock completion);
    void startParseOnCancelOrCompletion(KSXMLParserCancelOrCompletionBlock block);
    // Synchronous: true on success; false with the error on failure; false
    // without error when cancelled or when the quit flag is set at the end.
    // Another thread ends the parse early by setting the quit flag (read at
    // every start tag).
    bool parseOnProgressQuit(KSXMLParserProgressBlock progress, const KSQuitFlag* quit,
                             KSError* error);
    bool parseWithError(KSError* error);
    // The root element when no error occurred.
    KSXMLElementDataRef parseResultWithError(KSError* error);

    // Ends a running parse as cancelled; answers whether one was running.
    bool cancel() override;
    // Ends a running parse as completed (with the error so far).
    void stopParse();
    bool isBusy() const override { return m_isBusy.load(); }

    const std::optional<std::string>& expectedRootElement() const { return m_expectedRootElement; }
    void setExpectedRootElement(std::optional<std::string> name);
    const KSXMLParserProgressBlock& progressBlock() const { return m_progressBlock; }
    void setProgressBlock(KSXMLParserProgressBlock block) { m_progressBlock = std::move(block); }
    const KSXMLParserCanceledBlock& canceledBlock() const { return m_canceledBlock; }
    void setCanceledBlock(KSXMLParserCanceledBlock block) { m_canceledBlock = std::move(block); }
    const KSXMLParserCompletionBlock& completionBlock() const { return m_completionBlock; }
    void setCompletionBlock(KSXMLParserCompletionBlock block) {
        m_completionBlock = std::move(block);
    }
    KSError error() const;
    void setError(KSError error);
    // The root of the tree built by the last parse.
    KSXMLElementDataRef rootElementData() const { return m_elementData; }

    // Questions for hooks and blocks; every path test answers false until the
    // root element has been accepted.
    bool currentPathMatch(std::string_view path) const;
    bool currentPathMatchOneOf(std::initializer_list<std::string_view> paths) const;
    bool currentPathEndMatch(std::string_view path) const;
    bool currentPathContain(std::string_view path) const;
    const std::string& currentPath() const { return m_currentPath; }
    KSXMLElementDataRef currentElementData() const;
    KSXMLElementDataRef currentParentElementData() const;
    KSXMLElementDataRef currentSiblingElementData(std::string_view path) const;
    std::optional<KSXMLElementDataArray> currentSiblingElementDatas(std::string_view path) const;
    // Takes the current element out of its parent's children (it stays open
    // until its end tag): keeps the tree small while streaming.
    void removeCurrentElementData();
    std::string currentStringValue() const { return m_stringBuffer; }
    double currentDoubleValue() const;
    int32_t currentIntValue() const;

    // KSConnectionDelegate
    void connectionDidReceiveData(KSConnection& connection, std::span<const uint8_t> data) override;
    void connectionDidFinishLoading(KSConnection& connection) override;
    void connectionDidCancelLoading(KSConnection& connection) override;
    void connectionDidFailWithError(KSConnection& connection, const KSError& error) override;

protected:
    // Hooks for readers; the base versions do nothing.
    virtual void didStartParse() {}
    // After the element has joined the tree, the stack and the path.
    virtual void didStartElementAttributes(const std::string& elementName,
                                           const KSXMLAttributesRef& attributes) {
        (void)elementName;
        (void)attributes;
    }
    // Before the element leaves the stack: it is still current, the path
    // still ends with it and currentStringValue is its text.
    virtual void didEndElement(const std::string& elementName) { (void)elementName; }
    // Once at the end of every parse, before the blocks run.
    virtual void didEndParse() {}
    // True switches on repair mode (bytes that are not UTF-8 are read as ISO
    // Latin 1) and drops libxml2's warnings and recoverable errors. Asked
    // for every received piece and every such error.
    virtual bool needIgnoreCommonError() { return false; }

private:
    friend struct KSXMLParserSAX;

    std::shared_ptr<KSConnection> cloneConnection() const;
    void prepareForParse();
    _xmlParserCtxt* newParserContext();
    void freeParserContext();
    void feed(std::span<const uint8_t> bytes, bool terminate);
    void feedRepairing(std::span<const uint8_t> bytes);
    void endParse();
    void failWith(KSError error);
    // The element's name is *m_eventName; the attributes are libxml2's
    // (five pointers each).
    void handleStartElement(int attributeCount, const unsigned char** attributes);
    void handleEndElement();
    void removeLastPathComponent(const std::string& name);
    const std::string& eventName(const unsigned char* localname, const unsigned char* prefix);
    void handleCharacters(const char* bytes, size_t length);
    void handleLibxmlError(int level, const std::string& message, int line, int column);
    bool isAcceptingEvents() const { return m_isBusy.load() && !m_endPending; }

    std::shared_ptr<KSConnection> m_connection;
    KSXMLParserProgressBlock m_progressBlock;
    KSXMLParserCanceledBlock m_canceledBlock;
    KSXMLParserCompletionBlock m_completionBlock;
    _xmlParserCtxt* m_parserCtxt = nullptr;
    std::optional<std::string> m_expectedRootElement;
    bool m_matchExpectedRootElement = false;
    std::string m_currentPath;
    std::string m_stringBuffer;
    KSXMLElementDataRef m_elementData;
    std::vector<KSXMLElementDataRef> m_currentElementDataArray;
    // For each open element, the length of the path before its name.
    std::vector<size_t> m_pathLengths;
    // For each open element, a second reference of the parser's own when it
    // has one: the one its parent's children held (removeCurrentElementData).
    std::vector<KSXMLElementDataRef> m_secondReferences;
    KSError m_error;
    std::atomic<bool> m_isBusy{false};
    std::atomic<bool> m_canceled{false};
    const KSQuitFlag* m_quit = nullptr;
    // The thread blocked in a synchronous parse: the deliveries work for it.
    std::optional<std::thread::id> m_waitingCaller;
    bool _onlyGetRootElementName = false;
    platform::Bytes _connectReceiveBuffer;
    platform::Bytes _adjustedBufferData;
    platform::Bytes _invalidBufferData;
    // The name of the element of the current start or end event.
    const std::string* m_eventName = nullptr;
    // The namespace declarations of the current start tag (libxml2's).
    int m_eventNamespaceCount = 0;
    const unsigned char** m_eventNamespaces = nullptr;
    KSXMLElementRecycler m_recycler;
    KSXMLNameTable m_names;

    mutable std::recursive_mutex m_mutex;
    bool m_inLibxml = false; // inside xmlParseChunk: an end waits until it returns
    bool m_endPending = false;
    bool m_contextUsed = false;
};
