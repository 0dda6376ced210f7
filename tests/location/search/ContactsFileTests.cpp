/*
 * Follows addresses from a vCard file to the callback of the picker. The parser tests compare
 * whole results for files and for text held in memory. The picker tests store a path in the shared
 * settings, present the picker on the fixture's root, drive the loop until it is loaded, and then
 * pick a row, inspect the rows or go back. Because the settings object is shared, the path has to
 * be stored before the picker that should read it is made.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "location/search/TRContactAddressPickerViewController.h"
#include "location/search/TRVCardReader.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/NavigationScreenTest.h"
#include "support/TestHome.h"
#include "ui/TableView.h"

using tervio::test::testSourcePath;

namespace {

using ContactsPicked = std::vector<std::optional<std::string>>;

// The order matters, since the whole vector is compared. The contact without an address stays in
// the parse result but gives the picker no row: 2 + 1 + 0 addresses make the three rows expected
// further down.
std::vector<TRVCardContact> contactsOfFixture() {
    return {
        {"Mei Lin",
         {{"12 West Lake Road, Block 3", "Hangzhou", "Zhejiang", "310000", "China"},
          {"1 Main St", "Springfield", "", "", ""}}},
        {"O'Brien; Sons", {{"Dock 5\nQuay Street", "Cork", "", "", "Ireland"}}},
        {"No Address", {}},
    };
}

class ContactsPickerTest : public NavigationScreenTest {};

} // namespace

// CRLF and LF files, folded lines, escapes, groups, quoted parameters with
// colons; an all-empty address and a line without a colon are skipped.
TEST(ContactsFile, ReadsNamesAndPostalAddressesOfBothVersions) {
    auto contacts = TRVCardContactsOfFile(testSourcePath("location/search/contacts.vcf"));
    ASSERT_TRUE(contacts);
    EXPECT_EQ(*contacts, contactsOfFixture());
    EXPECT_FALSE(TRVCardContactsOfFile(testSourcePath("location/search/missing.vcf")));
    // A pipe with no writer would block the read for good: not read at all.
    std::string fifo = tervio::test::testHome() + "/contacts.fifo";
    // mkfifo fails if the name is taken, so it must be free in the test home; the assertion then
    // stops the test before the read.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(TRVCardContactsOfFile(fifo));
}

TEST(ContactsFile, EscapesAndFoldsAtTheEdges) {
    // The first text holds an escaped backslash followed by a plain n, so that pair must not turn
    // into a line break, while \N does; the unknown escape \x keeps its backslash. In the second,
    // unfolding drops one tab or space after the line break: of the two spaces before "two" one
    // survives. The third ends its lines with a lone CR and writes its keywords in lower case. The
    // last stops at a backslash without END, so no contact comes out.
    struct Case {
        const char* text;
        std::string fullName;
    } cases[] = {
        {"BEGIN:VCARD\nFN:a\\\\n\\Nb\\,c\\x\nEND:VCARD\n", "a\\n\nb,c\\x"},
        {"BEGIN:VCARD\r\nFN:tab\r\n\tfold\r\n  two\r\nEND:VCARD", "tabfold two"},
        {"begin:vcard\rfn:lower\rend:vcard\r", "lower"},
        {"BEGIN:VCARD\nFN:ends with \\", "<no card>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto contacts = TRVCardContactsFromText(c.text);
        EXPECT_EQ(contacts.empty() ? std::string("<no card>") : contacts[0].fullName, c.fullName);
        // Saved by a program that starts its files with a byte-order mark.
        contacts = TRVCardContactsFromText(std::string("\xEF\xBB\xBF") + c.text);
        EXPECT_EQ(contacts.empty() ? std::string("<no card>") : contacts[0].fullName, c.fullName);
    }
}

TEST_F(ContactsPickerTest, OneRowPerAddressHandsStreetCityAndCountryThenCloses) {
    TRSettingsDAO::sharedDAO().setContactsFilePath(std::string());
    auto empty = std::make_shared<TRContactAddressPickerViewController>(TRVCardContactsOfSettings(),
                                                                        nullptr, nullptr);
    EXPECT_TRUE(empty->rows().empty());

    TRSettingsDAO::sharedDAO().setContactsFilePath(testSourcePath("location/search/contacts.vcf"));
    struct Case {
        size_t row;
        // Street, city and country, in callback order. Region and postal code are not handed over,
        // so "Zhejiang" and "310000" are absent from row 0. An empty field arrives as nullopt, as
        // the country of row 1 does, and the line break inside the street of row 2 is kept.
        ContactsPicked picked;
    } cases[] = {
        {0, {"12 West Lake Road, Block 3", "Hangzhou", "China"}},
        {1, {"1 Main St", "Springfield", std::nullopt}},
        {2, {"Dock 5\nQuay Street", "Cork", "Ireland"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ContactsPicked picked;
        // A counter instead of a flag, so that a second call of the end callback would show.
        int finished = 0;
        auto picker = TRContactAddressPickerViewController::presentFromViewController(
            *root,
            [&](const std::optional<std::string>& street, const std::optional<std::string>& city,
                const std::optional<std::string>& country) {
                picked = {street, city, country};
                EXPECT_EQ(finished, 0) << "the pick comes before the end";
            },
            [&] { ++finished; });
        ASSERT_TRUE(driveUntil([&] { return picker->isLoaded(); }));
        driver->advance(1);
        ASSERT_EQ(picker->rows().size(), 3u);
        ASSERT_TRUE(picker->tableView());
        picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(),
                                                 platform::IndexPath{0, int64_t(c.row)});
        // The picker has to be gone before the next pass, which presents a new one on the same
        // root.
        driver->advance(1);
        EXPECT_EQ(picked, c.picked);
        EXPECT_EQ(finished, 1);
        EXPECT_FALSE(root->presentedViewController());
    }
    // Empty parts leave no separator behind: three of the five fields are empty, and only one
    // comma remains.
    EXPECT_EQ(TRContactAddressPickerViewController::joinedAddress(
                  contactsOfFixture()[0].postalAddresses[1]),
              "1 Main St, Springfield");
}

// A large file is read on a worker: the picker is up at once and the main
// loop answers while the rows come.
TEST_F(ContactsPickerTest, ALargeFileIsReadOffTheMainThread) {
    const std::string path = tervio::test::testHome() + "/large.vcf";
    {
        // One card is 79 bytes, so the loop below writes 212369 whole cards, 16777151 bytes, well
        // over the 100000 rows asked for at the end.
        std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person\r\n"
                           "ADR:;;1 Long Road;Town;;;Land\r\nEND:VCARD\r\n";
        // The stream is flushed and closed at the end of this block, so the file is complete
        // before the picker opens it.
        std::ofstream out(path, std::ios::binary);
        size_t written = 0;
        while (written + card.size() <= 16 * 1024 * 1024 - 3) {
            out << card;
            written += card.size();
        }
    }
    TRSettingsDAO::sharedDAO().setContactsFilePath(path);
    const auto start = std::chrono::steady_clock::now();
    auto picker =
        TRContactAddressPickerViewController::presentFromViewController(*root, nullptr, nullptr);
    const auto presented = std::chrono::steady_clock::now() - start;
    EXPECT_LT(presented, std::chrono::milliseconds(500))
        << "the file is not read on the main thread";
    EXPECT_FALSE(picker->isLoaded());
    int mainLoopTurns = 0;
    // The block counts only if the main queue runs it during the short advance that follows, so a
    // main loop held up by the read would leave the count at 0.
    platform::DispatchQueue::main()->async([&] { ++mainLoopTurns; });
    driver->advance(0.02);
    EXPECT_EQ(mainLoopTurns, 1);
    ASSERT_TRUE(driveUntil([&] { return picker->isLoaded(); }, 6000));
    EXPECT_GT(picker->rows().size(), 100000u);
    EXPECT_EQ(picker->rows().front().address.city, "Town");
    picker->onClickBackOperation();
    driver->advance(1);
}

// Without a file, and with one that gives no postal address, the picker
// lists one row saying why instead of an empty screen.
TEST_F(ContactsPickerTest, NoFileOrNoAddressShowsWhy) {
    const std::string none = tervio::test::testHome() + "/none.vcf";
    // The temporary stream closes at the end of the statement, so the card is on disk before the
    // loop starts.
    std::ofstream(none) << "BEGIN:VCARD\nFN:Nobody\nEND:VCARD\n";
    struct Case {
        std::string path;
        std::string key;
    } cases[] = {{"", "Contacts_No_File_MSG"}, {none, "Contacts_No_Address_MSG"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TRSettingsDAO::sharedDAO().setContactsFilePath(c.path);
        auto picker = TRContactAddressPickerViewController::presentFromViewController(
            *root, nullptr, nullptr);
        ASSERT_TRUE(driveUntil([&] { return picker->isLoaded(); }));
        driver->advance(1);
        auto* table = picker->tableView();
        ASSERT_TRUE(table);
        ASSERT_EQ(table->numberOfRowsInSection(TRContactAddressPickerViewController::kEmptySection),
                  1);
        auto cell = table->cellForRowAtIndexPath(
            platform::IndexPath{TRContactAddressPickerViewController::kEmptySection, 0});
        ASSERT_TRUE(cell);
        std::string format =
            platform::Bundle::main()->localizedStringForKeyValueTable(c.key, "", "");
        // Guards the comparison below: a key without a translation would otherwise be compared
        // with itself.
        ASSERT_NE(format, c.key);
        // Only the message about a missing address takes the path as its argument; the one for no
        // file is shown as it stands.
        EXPECT_EQ(cell->textLabel()->text(), c.path.empty() ? format : KSFormat(format, c.path));
        picker->onClickBackOperation();
        driver->advance(1);
    }
}
