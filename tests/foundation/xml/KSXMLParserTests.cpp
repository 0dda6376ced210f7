/*
 * Feeds KSXMLParser documents from strings, byte buffers, files and a local HTTP server, and
 * checks the order of its hooks, the element tree it builds and the errors it ends with.
 * RecordingParser overrides the hooks and turns them into lines of text, so a test can compare a
 * whole parse with a list of strings. Paths in these lines leave out the root element: the root
 * has the empty path and its child b has the path "b". Most tests parse synchronously on their own
 * thread; two start the parse with callbacks and wait on a promise, because the callbacks write to
 * the test's local variables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>

#include <libxml/xmlmemory.h>

#include "../net/LocalHTTPServer.h"
#include "foundation/xml/KSXMLParser.h"
#include "support/TestHome.h"

namespace {

// Binary mode keeps the bytes as given, which the encoding tests depend on. The temporary stream
// closes at the end of its statement, so the file is complete before its path is returned. A
// second call with the same name replaces the file.
std::string writeFile(const std::string& name, const std::string& content) {
    std::string path = tervio::test::testHome() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Keeps a missing attribute set ("nil") apart from an empty one, which would give an empty string.
// A key without a value is shown as "?".
std::string describe(const KSXMLAttributesRef& attributes) {
    if (!attributes)
        return "nil";
    std::string out;
    for (const auto& pair : attributes->allKeyValuePairs())
        out += (out.empty() ? "" : ",") + pair->key() + "=" + pair->value().value_or("?");
    return out;
}

// Records the hooks with the parser's view at each of them.
class RecordingParser : public KSXMLParser {
public:
    using KSXMLParser::KSXMLParser;

    // The first entry comes from didStartParse, so element events begin at index 1.
    std::vector<std::string> events;
    // Must be set before the parse starts; needIgnoreCommonError hands it to the parser, which
    // then carries on after errors that are not fatal.
    bool repair = false;
    // Runs inside the start hook, after the event is recorded, so a test can query the path or
    // cancel while the parse is under way.
    std::function<void(RecordingParser&, const std::string&)> onStart;

protected:
    void didStartParse() override {
        // The root's own path is empty too, so an empty path test could be mistaken for "at the
        // root". Before the root neither test may hold, and if one did, the recorded text would
        // differ from the plain "start-parse" that the tests expect.
        events.push_back(currentPathMatch("") || currentPathContain("")
                             ? "start-parse(path test answered)"
                             : "start-parse");
    }
    void didStartElementAttributes(const std::string& name,
                                   const KSXMLAttributesRef& attributes) override {
        events.push_back("start " + name + " [" + describe(attributes) + "] path=" + currentPath());
        // Calling an empty std::function throws, and tests that only want the events leave it
        // unset.
        if (onStart)
            onStart(*this, name);
    }
    void didEndElement(const std::string& name) override {
        // Content is optional: an element with neither text nor children gives '' while one that
        // holds only child elements gives nil.
        auto content = currentElementData()->content();
        events.push_back("end " + name + " content=" + (content ? "'" + *content + "'" : "nil") +
                         " path=" + currentPath());
    }
    void didEndParse() override { events.push_back("end-parse"); }
    bool needIgnoreCommonError() override { return repair; }
};

} // namespace

TEST(KSXMLParser, ReportsTheDocumentInSAXOrderWithAttributesInDocumentOrder) {
    auto parser =
        RecordingParser::initWithUTF8String<RecordingParser>("<a x=\"1\" y=\"2\"><b/><c>t</c></a>");
    std::vector<float> progress;
    std::vector<std::string> completion;
    std::promise<void> ended;
    // Just one of the two end callbacks may run, and only once: a second set_value on the same
    // promise would throw.
    parser->startParseOnProgressOnCanceledOnCompletion([&](float p) { progress.push_back(p); },
                                                       [&] {
                                                           completion.push_back("canceled");
                                                           ended.set_value();
                                                       },
                                                       [&](const KSError& e) {
                                                           completion.push_back(e ? "error"
                                                                                  : "nil");
                                                           ended.set_value();
                                                       });
    // The data connection delivers on its own queue: wait for the end.
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // An element without attributes gets a null set, hence [nil]. The root's end comes last among
    // the elements, again with the empty path.
    EXPECT_EQ(parser->events, (std::vector<std::string>{
                                  "start-parse",
                                  "start a [x=1,y=2] path=",
                                  "start b [nil] path=b",
                                  "end b content='' path=b",
                                  "start c [nil] path=c",
                                  "end c content='t' path=c",
                                  "end a content=nil path=",
                                  "end-parse",
                              }));
    // "nil" stands for a completion whose KSError is empty, that is, a success.
    EXPECT_EQ(completion, (std::vector<std::string>{"nil"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_FALSE(parser->isBusy());
    auto root = parser->rootElementData();
    ASSERT_TRUE(root);
    // xmlString lays the tree out afresh: two spaces per level, an empty element as a start and an
    // end tag, and a newline at the end. The source had none of this white space.
    EXPECT_EQ(root->xmlString(), "<a x=\"1\" y=\"2\">\n  <b></b>\n  <c>t</c>\n</a>\n");
}

TEST(KSXMLParser, NamesAndAttributesCarryTheNamespacePrefix) {
    auto parser = RecordingParser::initWithUTF8String<RecordingParser>(
        "<k:a xmlns:k=\"urn:k\" xmlns=\"urn:d\"><k:b k:id=\"7\"/><c/></k:a>");
    KSError error;
    // The indices used below count start-parse as 0, k:a as 1, the start and end of k:b as 2 and
    // 3, and the start of c as 4.
    ASSERT_TRUE(parser->parseWithError(&error)) << error.description();
    // Declarations are no attributes.
    EXPECT_EQ(parser->events[1], "start k:a [nil] path=");
    EXPECT_EQ(parser->events[2], "start k:b [k:id=7] path=k:b");
    // The default namespace adds no prefix, so c keeps its bare name.
    EXPECT_EQ(parser->events[4], "start c [nil] path=c");
    // The local name still finds the attribute.
    auto b = parser->rootElementData()->subElementDataAtPath("k:b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->attributeNamed("id"), "7");
}

TEST(KSXMLParser, PathTestsFollowTheCurrentPath) {
    struct Case {
        std::string document;
        std::string at;
        std::string path;
        // The expected answers, in this order, to: ends with b>a, ends with x>a, contains b,
        // contains a.
        bool endMatchBA, endMatchXA, containB, containA;
    };
    std::vector<Case> cases = {
        {"<r><a><b><a/></b></a></r>", "a", "a>b>a", true, false, true, true},
        {"<r><xa><a/></xa></r>", "a", "xa>a", false, false, false, false},
        {"<r><b><a/></b></r>", "a", "b>a", true, false, true, true},
    };
    for (const auto& c : cases) {
        auto parser = RecordingParser::initWithUTF8String<RecordingParser>(c.document);
        bool seen = false;
        parser->onStart = [&](RecordingParser& p, const std::string& name) {
            // An element name can occur at several depths. In the first document a starts at path
            // "a" and again at "a>b>a"; only the second is the one under test.
            if (name != c.at || p.currentPath() != c.path)
                return;
            seen = true;
            // The xa document is there for names that merely end alike: neither b>a nor x>a may
            // match the end of xa>a.
            EXPECT_EQ(p.currentPathEndMatch("b>a"), c.endMatchBA) << c.document;
            EXPECT_EQ(p.currentPathEndMatch("x>a"), c.endMatchXA) << c.document;
            EXPECT_EQ(p.currentPathContain("b"), c.containB) << c.document;
            EXPECT_EQ(p.currentPathContain("a"), c.containA) << c.document;
            // The full path must satisfy all four kinds of test, including the list form when only
            // one of its entries fits.
            EXPECT_TRUE(p.currentPathMatch(c.path));
            EXPECT_TRUE(p.currentPathMatchOneOf({"none", c.path}));
            EXPECT_TRUE(p.currentPathEndMatch(c.path));
            EXPECT_TRUE(p.currentPathContain(c.path));
        };
        ASSERT_TRUE(parser->parseWithError(nullptr));
        // Without this check a hook that never reached the wanted path would let the case pass
        // with nothing tested.
        EXPECT_TRUE(seen) << c.document;
        EXPECT_EQ(parser->events.front(), "start-parse"); // no path test holds before the root
    }
}

// A reader's view of the elements around the current one: the parent, the
// siblings read so far (the last of a name), and the text as numbers.
TEST(KSXMLParser, ParentSiblingsAndNumbersOfTheCurrentElement) {
    class Reader : public KSXMLParser {
    public:
        using KSXMLParser::KSXMLParser;
        std::vector<std::string> seen;

    protected:
        void didEndElement(const std::string& name) override {
            if (name != "ele")
                return;
            auto parent = currentParentElementData();
            auto time = currentSiblingElementData("time");
            auto names = currentSiblingElementDatas("name");
            // The 99 marks a null sibling list, as opposed to an empty one, which prints 0. A
            // missing parent or time prints "nil".
            seen.push_back(KSFormat("%@ %@ %d %.2f %llu", parent ? parent->name() : "nil",
                                    time ? time->content().value_or("-") : "nil", currentIntValue(),
                                    currentDoubleValue(), uint64_t(names ? names->size() : 99)));
            if (currentParentElementData() == nullptr)
                seen.push_back("no parent at the root");
        }
    };
    auto reader = KSXMLParser::initWithUTF8String<Reader>(
        "<gpx><trkpt><time>t1</time><time>t2</time><ele>12.75</ele></trkpt>"
        "<wpt><name>a</name><name>b</name><ele>-3</ele></wpt></gpx>");
    ASSERT_TRUE(reader->parseWithError(nullptr));
    // In trkpt the later time, t2, wins, 12.75 is cut to 12 as an integer, and the absent name
    // gives an empty list. In wpt there is no time, and both names are counted.
    EXPECT_EQ(reader->seen,
              (std::vector<std::string>{"trkpt t2 12 12.75 0", "wpt nil -3 -3.00 2"}));

    auto root = KSXMLParser::initWithUTF8String<Reader>("<ele>7</ele>");
    ASSERT_TRUE(root->parseWithError(nullptr));
    // The root has no parent and therefore no siblings at all, so the list itself is null and the
    // placeholder 99 appears.
    EXPECT_EQ(root->seen, (std::vector<std::string>{"nil nil 7 7.00 99", "no parent at the root"}));
}

// The root name is checked before the start hook is called, so a reader for one kind of document
// never sees elements of another. didStartParse and didEndParse still run as a pair.
TEST(KSXMLParser, ARootMismatchEndsWithCodeOneAndNoHook) {
    const std::string kml = "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                            "<Document/></kml>";
    auto parser = RecordingParser::initWithUTF8String<RecordingParser>(kml);
    parser->setExpectedRootElement("gpx");
    KSError error;
    EXPECT_FALSE(parser->parseWithError(&error));
    EXPECT_EQ(error.domain(), "KSErrorDomainXMLParser");
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), "The XML document could not be read.");
    EXPECT_EQ(error.localizedFailureReason(), "The document is not of the expected kind.");
    EXPECT_EQ(parser->events, (std::vector<std::string>{"start-parse", "end-parse"}));

    KSError classError;
    EXPECT_EQ(KSXMLParser::parseUTF8StringWithExpectedRootElement(kml, "gpx", &classError),
              nullptr);
    EXPECT_EQ(classError.code(), 1);
    auto root = KSXMLParser::parseUTF8StringWithExpectedRootElement(kml, "kml", &classError);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "kml");

    // A missing source is not an error: the three calls return null and must leave the caller's
    // KSError as it was, which the prefilled reason "kept" shows.
    KSError untouched = KSXMLParser::contentErrorWithLocalizedFailureReason("kept");
    EXPECT_EQ(KSXMLParser::parseUTF8String(std::nullopt, &untouched), nullptr);
    EXPECT_EQ(KSXMLParser::parseData(nullptr, &untouched), nullptr);
    EXPECT_EQ(KSXMLParser::parseFileAtPath(std::nullopt, &untouched), nullptr);
    EXPECT_EQ(untouched.localizedFailureReason(), "kept");
}

TEST(KSXMLParser, RootElementNameReadsOnlyUpToTheRoot) {
    // Everything after the root start tag is broken: only the root is read.
    std::string path = writeFile("doc.kml", "<?xml version=\"1.0\"?>\n<kml><Document><<<&&& oops");
    EXPECT_EQ(KSXMLParser::rootElementNameOfFileAtPath(path), "kml");
    EXPECT_EQ(KSXMLParser::rootElementNameOfFileAtPath(path + ".none"), std::nullopt);
    // An empty file gives no name, the same answer as a file that does not exist.
    EXPECT_EQ(KSXMLParser::rootElementNameOfFileAtPath(writeFile("empty.xml", "")), std::nullopt);
}

TEST(KSXMLParser, LibxmlErrorsEndWithCodeZeroAndWhereTheyHappened) {
    KSError error;
    EXPECT_EQ(KSXMLParser::parseUTF8String("<a>\n<b></a>", &error), nullptr);
    EXPECT_EQ(error.domain(), "KSErrorDomainXMLParser");
    EXPECT_EQ(error.code(), 0);
    std::string reason = error.localizedFailureReason().value_or("");
    EXPECT_NE(reason.find("mismatch"), std::string::npos) << reason;
    EXPECT_NE(reason.find(" line: 2"), std::string::npos) << reason;
    EXPECT_NE(reason.find(" column: "), std::string::npos) << reason;
    // libxml2 ends its messages with a newline, which must not reach the text shown to a user.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;

    EXPECT_EQ(KSXMLParser::parseUTF8String("", &error), nullptr);
    EXPECT_EQ(error.code(), 0);

    // An unreadable source ends with the connection's error.
    EXPECT_EQ(KSXMLParser::parseFileAtPath(tervio::test::testHome() + "/none.xml", &error),
              nullptr);
    // Code 0 is used in both domains, so only the domain tells a source that could not be read
    // from a document that could not be parsed.
    EXPECT_EQ(error.domain(), "KSConnectionErrorDomain");
    EXPECT_EQ(error.code(), 0);
}

TEST(KSXMLParser, WarningsEndTheParseUnlessErrorsAreIgnored) {
    // The document is well formed, but libxml2 warns about a namespace name that is not an
    // absolute URI. That warning alone decides between the two outcomes below.
    const std::string relativeNamespace = "<a xmlns=\"relative\"><b>1</b></a>";
    for (bool repair : {false, true}) {
        auto parser = RecordingParser::initWithUTF8String<RecordingParser>(relativeNamespace);
        parser->repair = repair;
        KSError error;
        bool ok = parser->parseWithError(&error);
        EXPECT_EQ(ok, repair);
        if (!repair) {
            EXPECT_EQ(error.code(), 0);
        } else {
            EXPECT_EQ(parser->rootElementData()->objectForKeyedSubscript("b"), "1");
        }
    }
    // Fatal errors end the parse even in repair mode.
    auto parser = RecordingParser::initWithUTF8String<RecordingParser>("<a><b></a>");
    parser->repair = true;
    EXPECT_FALSE(parser->parseWithError(nullptr));
}

TEST(KSXMLParser, RepairModeReadsStrayBytesAsLatin1AndKeepsSplitCharactersWhole) {
    // A Latin-1 é between letters arrives as the UTF-8 bytes C3 A9.
    auto parser = RecordingParser::initWithUTF8String<RecordingParser>(
        std::string("<a>caf\xE9s \xE9\xE8 ok</a>"));
    parser->repair = true;
    ASSERT_TRUE(parser->parseWithError(nullptr));
    EXPECT_EQ(parser->rootElementData()->content(), "caf\xC3\xA9s \xC3\xA9\xC3\xA8 ok");

    // Without repair the same bytes are a fatal encoding error.
    KSError error;
    EXPECT_EQ(KSXMLParser::parseUTF8String(std::string("<a>caf\xE9</a>"), &error), nullptr);
    EXPECT_EQ(error.code(), 0);

    // A three-byte character split between the first and the second piece of
    // a file (512 KiB each) reaches libxml2 whole.
    std::string text(KSFileConnection::kChunkSize - 4, 'x');
    std::string document = "<a>" + text + "\xE2\x82\xAC" + "</a>";
    ASSERT_EQ(document.substr(KSFileConnection::kChunkSize - 1, 1), "\xE2");
    auto fileParser =
        RecordingParser::initWithFilePath<RecordingParser>(writeFile("split.xml", document));
    // Repair mode makes this the hard case: an E2 at the end of a piece looks like a stray byte
    // and would turn into C3 A2 if the parser did not wait for the next piece.
    fileParser->repair = true;
    ASSERT_TRUE(fileParser->parseWithError(&error)) << error.description();
    EXPECT_EQ(fileParser->rootElementData()->content(), text + "\xE2\x82\xAC");
}

TEST(KSXMLParser, DecodesEntitiesCDATAAndOtherEncodings) {
    auto root = KSXMLParser::parseUTF8String(
        "<a x=\"1 &amp; 2 &lt; &#38;&#x26;amp; &quot;q&quot;\">\n"
        "  <b><![CDATA[<x> & y]]></b>\n  <c>&lt;&amp;&gt;&#233;</c>\n</a>",
        nullptr);
    ASSERT_TRUE(root);
    // References are decoded once. &#x26;amp; gives an ampersand followed by the plain letters
    // "amp;", and that result is not decoded again.
    EXPECT_EQ(root->attributeNamed("x"), "1 & 2 < &&amp; \"q\"");
    EXPECT_EQ(root->objectForKeyedSubscript("b"), "<x> & y");
    EXPECT_EQ(root->objectForKeyedSubscript("c"), "<&>\xC3\xA9");
    // The only text directly in a is the white space around its children, which does not count as
    // content.
    EXPECT_EQ(root->content(), std::nullopt);

    // UTF-16 with a byte-order mark, detected from the first bytes.
    std::u16string utf16 = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00E9\u20AC</a>";
    auto bytes = std::make_shared<platform::Bytes>();
    for (char16_t c : utf16) {
        // Low byte first, so the mark U+FEFF becomes FF FE, the sign of little-endian UTF-16, and
        // U+20AC becomes AC 20.
        bytes->push_back(uint8_t(c & 0xFF));
        bytes->push_back(uint8_t(c >> 8));
    }
    KSError error;
    root = KSXMLParser::parseData(bytes, &error);
    ASSERT_TRUE(root) << error.description();
    EXPECT_EQ(root->content(), "\xC3\xA9\xE2\x82\xAC");

    // Declared Latin-1 is decoded by libxml2 itself.
    root = KSXMLParser::parseUTF8String(
        std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"), nullptr);
    // The same lone E9 that is fatal in undeclared input is valid here without repair mode,
    // because the declaration names the encoding.
    ASSERT_TRUE(root);
    EXPECT_EQ(root->content(), "\xC3\xA9");
}

// Damaged documents found by feeding the parser random and mutated input:
// each ends as its table says, and the sanitizers see no fault or leak.
TEST(KSXMLParser, DamagedDocumentsEndCleanly) {
    struct Case {
        const char* name;
        std::string document;
        bool repair;
        bool parses;
    };
    const Case cases[] = {
        // libxml2 halts silently on bytes the declared encoding cannot
        // decode: a failure, not a success with the document cut short.
        {"undecodable EUC-JP", "<?xml version='1.0' encoding='EUC-JP'?><a><b>x</b>\xFF\xFF<c/></a>",
         false, false},
        {"undecodable EUC-JP at the end",
         "<?xml version='1.0' encoding='EUC-JP'?><a>x</a>\n\xFF\xFF", false, false},
        // Entity declarations make libxml2 build a document of its own,
        // which the parser must free.
        {"entity declarations", "<!DOCTYPE a [<!ENTITY e 'ent'><!ELEMENT a ANY>]><a>x</a>", false,
         true},
        {"entity declarations, repairing", "<!DOCTYPE a [<!ENTITY e 'ent'>]><a>\xE9</a>", true,
         true},
    };
    for (const Case& c : cases) {
        auto parser = RecordingParser::initWithUTF8String<RecordingParser>(c.document);
        parser->repair = c.repair;
        KSError error;
        EXPECT_EQ(parser->parseWithError(&error), c.parses) << c.name;
        if (c.parses) {
            ASSERT_TRUE(parser->rootElementData()) << c.name;
            EXPECT_EQ(parser->rootElementData()->name(), "a") << c.name;
        } else {
            // The error must be filled in even where libxml2 reports nothing itself, as a failure
            // without a reason would look like a cancellation.
            EXPECT_EQ(error.domain(), "KSErrorDomainXMLParser") << c.name;
            EXPECT_EQ(error.code(), 0) << c.name;
        }
    }
}

// libxml2's push parser would go on nesting without end; readers keep
// state per open element, so documents deeper than libxml2's own limit
// fail as its other readers fail them.
TEST(KSXMLParser, NestingBeyondTheLimitEndsWithCodeZero) {
    // A depth of 2 gives <a><a></a></a>: well formed at any depth, so nesting is the only thing
    // that can make it fail.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    KSError error;
    // 256 open elements, the root included, are the most that is accepted; 257 is the first depth
    // refused.
    auto deepest = KSXMLParser::initWithUTF8String(nested(256));
    EXPECT_TRUE(deepest->parseWithError(&error)) << error.description();
    for (int depth : {257, 100000}) {
        auto parser = KSXMLParser::initWithUTF8String(nested(depth));
        // The variable is shared by the rounds, so an error left from the previous one could
        // satisfy the checks below.
        error = KSError();
        EXPECT_FALSE(parser->parseWithError(&error)) << depth;
        EXPECT_EQ(error.domain(), "KSErrorDomainXMLParser") << depth;
        EXPECT_EQ(error.code(), 0) << depth;
        std::string reason = error.localizedFailureReason().value_or("");
        EXPECT_NE(reason.find("Excessive depth"), std::string::npos) << reason;
    }
}

TEST(KSXMLParser, NeverLoadsExternalEntities) {
    std::string secret = writeFile("secret.txt", "SECRET");
    std::string document = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" +
                           secret + "\">]><a>&e;</a>";
    KSError error;
    auto root = KSXMLParser::parseUTF8String(document, &error);
    // Either outcome will do: the entity is left out and the tree kept, or the parse ends with
    // code 0. Only the text of the file must not appear.
    if (root) {
        EXPECT_EQ(root->content()->find("SECRET"), std::string::npos);
    } else {
        EXPECT_EQ(error.code(), 0);
    }
}

TEST(KSXMLParser, TheQuitFlagCancelsAtTheNextStartTag) {
    auto parser = RecordingParser::initWithUTF8String<RecordingParser>("<r><a/><b/><c/><d/></r>");
    KSQuitFlag quit{false};
    parser->onStart = [&](RecordingParser&, const std::string& name) {
        if (name == "b")
            quit = true; // as another thread would
    };
    // Prefilled to show that a canceled parse clears the caller's error. A caller tells
    // cancellation from failure by a false result with an empty KSError.
    KSError error = KSXMLParser::contentErrorWithLocalizedFailureReason("x");
    EXPECT_FALSE(parser->parseOnProgressQuit(nullptr, &quit, &error));
    EXPECT_FALSE(error);
    // The closing hook runs after a cancellation too, so a subclass can release there what it set
    // up in didStartParse.
    EXPECT_EQ(parser->events.back(), "end-parse");
    for (const auto& e : parser->events)
        EXPECT_EQ(e.find("start c"), std::string::npos) << e;
}

TEST(KSXMLParser, CancelAndStopFromAHook) {
    // Both calls end the parse early and without an error. They differ in what is reported: cancel
    // counts as canceled, stopParse as a normal completion.
    for (bool stop : {false, true}) {
        auto parser = RecordingParser::initWithUTF8String<RecordingParser>("<r><a/><b/><c/></r>");
        parser->onStart = [&](RecordingParser& p, const std::string& name) {
            if (name != "b")
                return;
            if (stop)
                p.stopParse();
            else
                EXPECT_TRUE(p.cancel());
        };
        std::atomic<int> canceled{0}, completed{0};
        std::promise<void> done;
        parser->startParseOnCancelOrCompletion([&](bool wasCanceled, const KSError& error) {
            EXPECT_FALSE(error);
            (wasCanceled ? canceled : completed)++;
            // Comes after the counter is raised, so the waiting thread reads the final counts.
            done.set_value();
        });
        done.get_future().wait();
        EXPECT_EQ(canceled.load(), stop ? 0 : 1);
        EXPECT_EQ(completed.load(), stop ? 1 : 0);
        EXPECT_EQ(parser->events.back(), "end-parse");
        EXPECT_FALSE(parser->isBusy());
        // There is nothing left to cancel, so the call answers false, while inside the hook it
        // answered true.
        EXPECT_FALSE(parser->cancel());
        // The connection lets the parser go on its own queue after the end:
        // the parser must not outlive the test (nor libxml2, at exit).
        std::weak_ptr<RecordingParser> released = parser;
        parser.reset();
        // Waits for at most 1000 times 2 ms, about two seconds, and leaves as soon as the last
        // reference is gone.
        for (int i = 0; i < 1000 && !released.expired(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(released.expired());
    }
}

TEST(KSXMLParser, ProgressRisesToOneOverAFile) {
    std::string body = "<r>";
    // The body ends at 1200013 bytes, which makes two full pieces of 524288 and a rest of 151437.
    // The piece count and the first fraction checked below both depend on this size.
    while (body.size() < 1200000)
        body += "<p a=\"1\">text</p>\n";
    body += "</r>";
    auto parser = KSXMLParser::initWithFilePath(writeFile("progress.xml", body));
    std::vector<float> progress;
    KSError error;
    ASSERT_TRUE(
        parser->parseOnProgressQuit([&](float p) { progress.push_back(p); }, nullptr, &error));
    ASSERT_EQ(progress.size(), 4u); // three pieces, then the end
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // After the third piece all bytes are read, yet progress is held at 0.99 or less: 1.0 is kept
    // for the end of the parse.
    EXPECT_LE(progress[2], 0.99f);
    EXPECT_NEAR(progress[0], 524288.0 / double(body.size()), 1e-4);
    EXPECT_EQ(progress.back(), 1.0f);
}

TEST(KSXMLParser, ASecondParserReadsAFreshCopyOfTheSource) {
    std::string path = writeFile("doc.xml", "<r><s id=\"1\"/><s id=\"2\"/></r>");
    auto first = KSXMLParser::initWithFilePath(path);
    // Has to happen before the first parse, which gives up its source. Each parser then reads from
    // the start and builds a tree of its own.
    auto second = KSXMLParser::initWithConnectionOfParser(*first);
    ASSERT_TRUE(second);
    auto a = first->parseResultWithError(nullptr);
    auto b = second->parseResultWithError(nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->xmlString(), b->xmlString());
    // The parse released its source: nothing left to copy.
    EXPECT_EQ(KSXMLParser::initWithConnectionOfParser(*first), nullptr);
    // A parser without source ends at once.
    KSError error;
    EXPECT_FALSE(first->parseWithError(&error));
    EXPECT_EQ(error.domain(), "KSConnectionErrorDomain");
}

// The connection's worker may drop the last reference to a parser after a
// synchronous parse has returned, even while the program exits and libxml2
// tears down its globals: the parse frees its libxml2 context before it
// returns, on the caller's thread, leaving nothing of libxml2's to the
// worker. Run in a fresh process whose libxml2 counts its memory; the
// immediate exit is what ThreadSanitizer builds watch.
TEST(KSXMLParser, ASynchronousParseFreesItsLibxmlContextBeforeReturning) {
    // This style starts the test program again and runs this test from its beginning in the child,
    // so the counting allocator can be installed before libxml2 has allocated with the usual one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = writeFile("context.xml", "<r><s id=\"1\"/><s id=\"2\"/></r>");
    // The exit code tells which step failed: 2 for the first parse, 3 for a later one, 4 when
    // memory in use differs from the settled amount, 0 when all rounds pass.
    EXPECT_EXIT(
        {
            xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup);
            // The first parse sets up libxml2's lasting globals.
            if (!KSXMLParser::parseFileAtPath(path, nullptr))
                std::exit(2);
            int settled = xmlMemUsed();
            for (int round = 0; round < 3; ++round) {
                auto parser = KSXMLParser::initWithFilePath(path);
                // The returned tree is dropped at once, and what remains allocated is compared
                // with the amount after the first parse. Three rounds would also show a small loss
                // that adds up.
                if (!parser->parseResultWithError(nullptr))
                    std::exit(3);
                // The parser is still held here; its context is not.
                if (xmlMemUsed() != settled)
                    std::exit(4);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KSXMLParser, RemovingReadElementsKeepsTheTreeSmall) {
    struct Pruning : KSXMLParser {
        using KSXMLParser::KSXMLParser;
        int points = 0;
        double sum = 0;
        // ele ends before the trkpt around it, so its value is added while it is still in the
        // tree; the point is dropped only afterwards. The sum is 1.5 + 2 = 3.5.
        void didEndElement(const std::string&) override {
            if (currentPathMatch("trk>trkseg>trkpt>ele"))
                sum += currentDoubleValue();
            if (currentPathEndMatch("trkpt")) {
                ++points;
                // Asked before the removal, while the point is still the current element with its
                // parent in place.
                EXPECT_EQ(currentParentElementData()->name(), "trkseg");
                removeCurrentElementData();
            }
        }
    };
    auto parser = KSXMLParser::initWithUTF8String<Pruning>(
        "<gpx><trk><trkseg><trkpt><ele>1.5</ele></trkpt><trkpt><ele>2</ele></trkpt></trkseg>"
        "</trk></gpx>");
    ASSERT_TRUE(parser->parseWithError(nullptr));
    EXPECT_EQ(parser->points, 2);
    EXPECT_DOUBLE_EQ(parser->sum, 3.5);
    // The ancestors stay, and trkseg is written as an empty element since both of its points were
    // removed.
    EXPECT_EQ(parser->rootElementData()->xmlString(),
              "<gpx>\n  <trk>\n    <trkseg></trkseg>\n  </trk>\n</gpx>\n");
}

TEST(KSXMLParser, ParsesAURL) {
    tervio::test::LocalHTTPServer server([](const tervio::test::HTTPRequest& request) {
        tervio::test::HTTPAnswer answer;
        // Any other path gets an unfinished tag, so the second request reaches the server normally
        // and fails in the parser, not in the connection.
        answer.body = request.path == "/a.xml" ? "<a><b>web</b></a>" : "<broken";
        return answer;
    });
    auto parser = KSXMLParser::initWithURLStringTimeout(server.url("/a.xml"), 10);
    KSError error;
    auto root = parser->parseResultWithError(&error);
    ASSERT_TRUE(root) << error.description();
    EXPECT_EQ(root->objectForKeyedSubscript("b"), "web");
    EXPECT_EQ(KSXMLParser::initWithURLStringTimeout(server.url("/b.xml"), 10)
                  ->parseResultWithError(&error),
              nullptr);
    EXPECT_EQ(error.code(), 0);
}
