// The address book's sources as the application gets them: from the built module, loaded on first use.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/device/ABAddressBook.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/LoadedLibraries.h"

namespace {

namespace fs = std::filesystem;

// Works on a card folder inside the sandbox with access already granted, so an empty book or a
// refused write in these tests comes from the source and not from missing permission.
class AddressBookModuleTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    folder = Sandbox::home() + "/book";
    fs::create_directories(folder);
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  }
  void TearDown() override {
    // Restored before the device is reset, so a default source made later looks in the real module
    // folder again. Tests that never changed the folder leave the environment alone.
    if (savedModuleDir) {
      g_setenv("CHENGFAN_MODULE_DIR", savedModuleDir->c_str(), true);
    }
    ABAddressBook::resetDevice();
  }

  // The module folder of the process's default source, put back after the test.
  void useModuleFolder(const std::string& moduleFolder) {
    // Only the first call saves. The test below calls this once for each bad folder, and a second
    // save would keep the first bad folder as the one to restore.
    if (!savedModuleDir) savedModuleDir = ABAddressBook::moduleFolder();
    g_setenv("CHENGFAN_MODULE_DIR", moduleFolder.c_str(), true);
  }

  void write(const std::string& file, const std::string& text) {
    std::ofstream(folder + "/" + file, std::ios::binary) << text;
  }

  std::string folder;
  std::optional<std::string> savedModuleDir;
};

TEST_F(AddressBookModuleTest, TheBuiltModuleMakesAFolderSourceThatReadsWritesAndWatches) {
  write("a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:m-1\r\nN:张;三;;;\r\nTEL;TYPE=CELL:138\r\nEND:VCARD\r\n");
  auto source = ABAddressBook::loadSource(ABAddressBook::moduleFolder(), folder, 0);
  ASSERT_TRUE(source) << "module folder: " << ABAddressBook::moduleFolder();
  // Shows that the source comes from the shared library and not from code linked into the test.
  EXPECT_TRUE(libraryMapped("libchengfan-addressbook.so"));

  ABAddressBook::setSource(source);
  auto book = ABAddressBook::create();
  const auto people = book->copyArrayOfAllPeople();
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].lastName, "张");
  // The id is derived from the card's UID with "uid:" before it, so it can be computed here
  // without asking the book.
  EXPECT_EQ(people[0].recordId, ABRecordIdForKey("uid:m-1"));
  const std::vector<std::pair<std::string, std::string>> phones = {{"手机", "138"}};
  EXPECT_EQ(people[0].phones, phones);

  // The module's folder watch reports through the main loop, as the screens' callbacks need.
  std::atomic<int> changes{0};
  book->registerExternalChangeCallback("test", [&] { ++changes; });
  ABPerson added;
  added.firstName = "Ann";
  ASSERT_TRUE(book->addPerson(added));
  // Waits for at least one call, not exactly one, as a single save may cause several file events.
  ASSERT_TRUE(sandbox.runUntil([&] { return changes > 0; }));
  EXPECT_EQ(book->copyArrayOfAllPeople().size(), 2u);
  // The callback holds a reference to the local counter, so it must be gone before the test
  // returns.
  book->unregisterExternalChangeCallback("test");
}

// Without the module the book has no source: the screens get an empty book that takes no writes, as
// with access refused, and the log says which file did not load.
TEST_F(AddressBookModuleTest, AMissingOrBrokenModuleLeavesTheBookEmptyAndSaysWhy) {
  write("a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Ann;;;\r\nEND:VCARD\r\n");
  // This folder is never created, while the other gets a file of the right name that is no
  // library: one load fails to find the file, the other to open it.
  const std::string none = Sandbox::home() + "/no-module";
  const std::string broken = Sandbox::home() + "/broken-module";
  fs::create_directories(broken);
  std::ofstream(broken + "/libchengfan-addressbook.so") << "not a library";
  for (const std::string& moduleFolder : {none, broken}) {
    SCOPED_TRACE(moduleFolder);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ABAddressBook::loadSource(moduleFolder, folder, 0));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("address book: no source"), std::string::npos) << log;
    EXPECT_NE(log.find(moduleFolder + "/libchengfan-addressbook.so"), std::string::npos) << log;

    // The default source is loaded on first use, so the old state is dropped and the folder
    // changed before the first `create()`. Access is granted again after the reset.
    ABAddressBook::resetDevice();
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    useModuleFolder(moduleFolder);
    testing::internal::CaptureStderr();
    auto book = ABAddressBook::create();
    // A second book must neither try the load again nor repeat the message.
    auto again = ABAddressBook::create();
    const std::string defaultLog = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ABAddressBook::source());
    // First and last match at the same position mean that the text does not occur twice.
    EXPECT_EQ(defaultLog.find("no source"), defaultLog.rfind("no source")) << "said once: " << defaultLog;
    EXPECT_TRUE(book->copyArrayOfAllPeople().empty());
    EXPECT_FALSE(book->getPersonWithRecordID(1));
    ABPerson person;
    person.firstName = "Bob";
    EXPECT_FALSE(book->addPerson(person));
    EXPECT_FALSE(book->savePerson(person));
    // No result to check: registering and unregistering must simply work without a source behind
    // the book.
    book->registerExternalChangeCallback("test", [] {});
    book->unregisterExternalChangeCallback("test");
  }
}

}  // namespace
