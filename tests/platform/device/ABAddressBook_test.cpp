#include "platform/device/ABAddressBook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "platform/foundation/Sandbox.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

namespace fs = std::filesystem;

class AddressBookTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    folder = Sandbox::home() + "/book";
    fs::create_directories(folder);
    source = std::make_shared<ABVCardFolderSource>(folder);
    ABAddressBook::setSource(source);
  }
  void TearDown() override { ABAddressBook::resetDevice(); }

  void write(const std::string& file, const std::string& text) {
    std::ofstream(folder + "/" + file, std::ios::binary) << text;
  }

  static std::string card(const std::string& body) { return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + body + "END:VCARD\r\n"; }

  bool granted() {
    std::atomic<int> answer{-1};
    ABAddressBook::create()->requestAccess([&](bool yes) { answer = yes ? 1 : 0; });
    EXPECT_TRUE(sandbox.runUntil([&] { return answer >= 0; }));
    return answer == 1;
  }

  std::string folder;
  std::shared_ptr<ABVCardFolderSource> source;
};

TEST_F(AddressBookTest, ACardGivesNamesOrganisationMailsAndLabelledPhonesInOrder) {
  const auto people = ABVCardFolderSource::parse(
      card("UID:p-1\r\nN:Smith;John;;Dr.;Jr.\r\nORG:Acme;Sales\r\nEMAIL;TYPE=WORK:j@acme.test\r\n"
           "EMAIL:john@home.test\r\nTEL;TYPE=CELL:138 0000 0001\r\nTEL;TYPE=HOME,VOICE:010-1234\r\n"
           "TEL;TYPE=CELL:+86 139\r\nTEL:555\r\n"),
      "a.vcf");
  ASSERT_EQ(people.size(), 1u);
  const ABPerson& p = people[0];
  EXPECT_EQ(p.firstName, "John");
  EXPECT_EQ(p.lastName, "Smith");
  EXPECT_EQ(p.prefix, "Dr.");
  EXPECT_EQ(p.suffix, "Jr.");
  EXPECT_EQ(p.organization, "Acme");
  EXPECT_EQ(p.emails, (std::vector<std::string>{"j@acme.test", "john@home.test"}));
  const std::vector<std::pair<std::string, std::string>> phones = {
      {"手机", "138 0000 0001"}, {"住宅", "010-1234"}, {"手机", "+86 139"}, {"", "555"}};
  EXPECT_EQ(p.phones, phones);
  EXPECT_EQ(p.recordId, ABRecordIdForKey("uid:p-1"));
}

TEST_F(AddressBookTest, CardsWithoutUidAreDistinctPeopleWithStableIds) {
  write("b.vcf", card("FN:One\r\nN:;One;;;\r\n") + card("FN:Two\r\nN:;Two;;;\r\n"));
  write("a.vcf", card("N:张;三;;;\r\n"));
  write("ignored.txt", card("N:;Nobody;;;\r\n"));
  auto book = ABAddressBook::create();
  ASSERT_TRUE(granted());
  const auto first = book->copyArrayOfAllPeople();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].lastName, "张");  // files in name order
  EXPECT_NE(first[1].recordId, first[2].recordId);
  const auto again = book->copyArrayOfAllPeople();
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(again[i].recordId, first[i].recordId);
  ASSERT_TRUE(book->getPersonWithRecordID(first[2].recordId));
  EXPECT_EQ(book->getPersonWithRecordID(first[2].recordId)->firstName, "Two");
  EXPECT_FALSE(book->getPersonWithRecordID(12345));
}

TEST_F(AddressBookTest, AccessIsAskedOnceAndTheSettingsDecideAfterwards) {
  write("a.vcf", card("N:;Ann;;;\r\n"));
  ABAddressBook::setPromptAnswer([] { return false; });
  EXPECT_EQ(ABAddressBook::getAuthorizationStatus(), kABAuthorizationStatusNotDetermined);
  EXPECT_FALSE(granted());
  EXPECT_FALSE(granted());
  EXPECT_EQ(ABAddressBook::promptCount(), 1u);
  EXPECT_EQ(ABAddressBook::getAuthorizationStatus(), kABAuthorizationStatusDenied);
  EXPECT_TRUE(ABAddressBook::create()->copyArrayOfAllPeople().empty());

  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);  // the user in the settings
  EXPECT_TRUE(granted());
  EXPECT_EQ(ABAddressBook::promptCount(), 1u);
  EXPECT_EQ(ABAddressBook::create()->copyArrayOfAllPeople().size(), 1u);
}

TEST_F(AddressBookTest, AChangeOfTheFolderCallsTheCallbackUntilUnregistered) {
  ASSERT_TRUE(granted());
  auto book = ABAddressBook::create();
  int calls = 0;
  book->registerExternalChangeCallback("app", [&] { ++calls; });
  book->registerExternalChangeCallback("app", [&] { ++calls; });  // replaces, does not add
  write("new.vcf", card("N:;Neo;;;\r\n"));
  ASSERT_TRUE(sandbox.runUntil([&] { return calls > 0; }));
  EXPECT_EQ(book->copyArrayOfAllPeople().size(), 1u);

  book->unregisterExternalChangeCallback("app");
  const int before = calls;
  auto other = ABAddressBook::create();
  int otherCalls = 0;
  other->registerExternalChangeCallback("probe", [&] { ++otherCalls; });
  fs::remove(folder + "/new.vcf");
  ASSERT_TRUE(sandbox.runUntil([&] { return otherCalls > 0; }));
  EXPECT_EQ(calls, before);
}

TEST(AddressBookLabels, TypesGiveTheLabelsUsersSee) {
  const struct {
    std::vector<std::string> types;
    const char* label;
  } cases[] = {
      {{"cell"}, "手机"},        {{"HOME", "VOICE"}, "住宅"}, {{"WORK"}, "工作"},   {{"HOME", "FAX"}, "住宅传真"},
      {{"FAX", "WORK"}, "工作传真"}, {{"PAGER"}, "传呼"},       {{"x-custom"}, "x-custom"}, {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ABLocalizedPhoneLabel(c.types), c.label);
}

TEST_F(AddressBookTest, ANewPersonIsAFileOfItsOwnAndASavedOneKeepsWhatTheEditorDoesNotShow) {
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  auto book = ABAddressBook::create();
  ABPerson added;
  added.firstName = "三";
  added.lastName = "张";
  added.organization = "澄帆置业";
  added.phones = {{"手机", "13800000001"}};
  added.emails = {""};  // an empty field stores nothing
  added.imageData = "not-really-png";
  ASSERT_TRUE(book->addPerson(added));
  ASSERT_NE(added.recordId, 0);
  auto stored = book->getPersonWithRecordID(added.recordId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->firstName, "三");
  EXPECT_EQ(stored->organization, "澄帆置业");
  EXPECT_EQ(stored->phones, added.phones) << "the label comes back as written";
  EXPECT_TRUE(stored->emails.empty());
  EXPECT_TRUE(stored->hasImage);

  // Two cards in one file: only the one saved changes, and its other lines stay.
  write("two.vcf", card("UID:a\r\nN:Lee;Ann;;;\r\nNOTE:keep me\r\nEMAIL;TYPE=WORK:ann@work.test\r\n"
                        "TEL;TYPE=HOME:010-1\r\n") +
                       card("UID:b\r\nN:Roe;Bob;;;\r\nTEL:020-2\r\n"));
  auto ann = book->getPersonWithRecordID(ABRecordIdForKey("uid:a"));
  ASSERT_TRUE(ann);
  ann->phones.emplace_back("手机", "13900000002");
  ASSERT_TRUE(book->savePerson(*ann));
  std::ifstream in(folder + "/two.vcf", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("NOTE:keep me"), std::string::npos);
  EXPECT_NE(text.find("EMAIL;TYPE=WORK:ann@work.test"), std::string::npos) << "unchanged addresses keep their types";
  EXPECT_NE(text.find("TEL:020-2"), std::string::npos) << "the other card is untouched";
  ann = book->getPersonWithRecordID(ABRecordIdForKey("uid:a"));
  ASSERT_TRUE(ann);
  const std::vector<std::pair<std::string, std::string>> phones = {{"住宅", "010-1"}, {"手机", "13900000002"}};
  EXPECT_EQ(ann->phones, phones);
  EXPECT_EQ(ann->firstName, "Ann");

  ABPerson gone = *ann;
  gone.recordId = ABRecordIdForKey("uid:nobody");
  EXPECT_FALSE(book->savePerson(gone));

  // Without access nothing is written.
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
  ABPerson refused = added;
  refused.recordId = 0;
  EXPECT_FALSE(book->addPerson(refused));
  EXPECT_EQ(refused.recordId, 0);
}

// "BEGIN:VCARD" and "END:VCARD" mark a card only as whole lines. Found anywhere in a line, a note
// that quotes them ended its card early: the fields after it were lost, and a save left them as
// lines outside any card, so the edit did not read back.
TEST_F(AddressBookTest, MarkersInsideAValueNeitherEndTheCardNorSurviveAnEditAsStrayLines) {
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  const std::string note = "NOTE:copy END:VCARD then BEGIN:VCARD into the file\r\n";
  // The second card's markers are folded and in lower case: still whole lines once unfolded.
  write("notes.vcf", card("UID:n1\r\nN:Lee;Ann;;;\r\n" + note + "TEL;TYPE=CELL:010-1\r\n") +
                         "begin:vc\r\n ard\r\nVERSION:3.0\r\nUID:n2\r\nN:Roe;Bob;;;\r\nTEL:020-2\r\nEND:VCARD  \r\n");
  auto book = ABAddressBook::create();
  const auto people = book->copyArrayOfAllPeople();
  ASSERT_EQ(people.size(), 2u);
  const std::vector<std::pair<std::string, std::string>> before = {{"手机", "010-1"}};
  EXPECT_EQ(people[0].phones, before) << "the field after the note is read";
  EXPECT_EQ(people[1].lastName, "Roe");

  auto ann = book->getPersonWithRecordID(ABRecordIdForKey("uid:n1"));
  ASSERT_TRUE(ann);
  ann->phones.emplace_back("住宅", "010-9");
  ASSERT_TRUE(book->savePerson(*ann));
  std::ifstream in(folder + "/notes.vcf", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("BEGIN:VCARD", 0), 0u) << text;
  EXPECT_EQ(text.find("TEL;TYPE=CELL:010-1\r\nEND:VCARD"), std::string::npos) << "no stray tail: " << text;

  const auto again = book->copyArrayOfAllPeople();
  ASSERT_EQ(again.size(), 2u) << text;
  const std::vector<std::pair<std::string, std::string>> after = {{"手机", "010-1"}, {"住宅", "010-9"}};
  EXPECT_EQ(again[0].phones, after) << text;
  EXPECT_EQ(again[1].lastName, "Roe");
  const std::vector<std::pair<std::string, std::string>> bob = {{"", "020-2"}};
  EXPECT_EQ(again[1].phones, bob);
}

// A damaged line the card keeps (a parameter with a stray "?") swallows the lines written after it
// when the card is read again: the number added was lost while the save said yes. Such a save is
// refused and the file stays as it was.
TEST_F(AddressBookTest, ASaveThatWouldNotReadBackIsRefusedAndTheFileStays) {
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  // As the fuzzer found it.
  const std::string text =
      "BEGIN:VCARD\nVEp\xb8\x89\nORG:澄帆\nT'L;CE=LL:138\n 00\nPHOTO;L:138\n 00\n"
      "PHOTO;ENCODING=b?TYPE=PNG:iVBOR@w0KGgo=\nEND:VCARD\n";
  write("damaged.vcf", text);
  auto book = ABAddressBook::create();
  const auto people = book->copyArrayOfAllPeople();
  ASSERT_EQ(people.size(), 1u);
  auto ann = std::optional<ABPerson>(people[0]);
  ann->phones.emplace_back("手机", "13800138000");
  EXPECT_FALSE(book->savePerson(*ann));
  std::ifstream in(folder + "/damaged.vcf", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), text);
  // A sound card of the same person saves and reads back, once read again: a save writes over a card
  // only as it was read.
  write("damaged.vcf", "BEGIN:VCARD\nVERSION:3.0\nORG:澄帆\nEND:VCARD\n");
  EXPECT_FALSE(book->savePerson(*ann)) << "the card changed since it was read";
  auto sound = book->getPersonWithRecordID(ann->recordId);
  ASSERT_TRUE(sound);
  sound->phones = ann->phones;
  ASSERT_TRUE(book->savePerson(*sound));
  const auto saved = book->getPersonWithRecordID(ann->recordId);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->phones, ann->phones);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A contact file imported twice holds two cards of one UID. Both had one record id, so saving the
// second wrote the first card over (or, the book's id for it being another, wrote nothing): the book
// then showed one person twice and the other was gone. Each card is a record of its own.
TEST_F(AddressBookTest, TwoCardsOfOneUidAreTwoRecordsAndAnEditChangesOnlyItsOwnCard) {
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  const std::string ann = card("UID:dup\r\nN:Lee;Ann;;;\r\nTEL;TYPE=CELL:010-1\r\n");
  write("1.vcf", ann);
  write("2.vcf", ann);
  write("3.vcf", ann + ann);  // and twice within one file
  auto book = ABAddressBook::create();
  const auto people = book->copyArrayOfAllPeople();
  ASSERT_EQ(people.size(), 4u);
  std::set<std::int32_t> ids;
  for (const auto& person : people) ids.insert(person.recordId);
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(people[0].recordId, ABRecordIdForKey("uid:dup")) << "the first keeps the id of its UID";
  const auto again = book->copyArrayOfAllPeople();
  for (std::size_t i = 0; i < people.size(); ++i) EXPECT_EQ(again[i].recordId, people[i].recordId);

  auto second = book->getPersonWithRecordID(people[1].recordId);
  ASSERT_TRUE(second);
  second->firstName = "Bo";
  ASSERT_TRUE(book->savePerson(*second));
  EXPECT_EQ(fileText(folder + "/1.vcf"), ann) << "the first card is untouched";
  EXPECT_EQ(fileText(folder + "/3.vcf"), ann + ann);
  const auto after = book->copyArrayOfAllPeople();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].firstName, "Ann");
  EXPECT_EQ(after[1].firstName, "Bo");
  EXPECT_EQ(after[1].recordId, people[1].recordId) << "the saved card keeps its record";

  auto fourth = book->getPersonWithRecordID(people[3].recordId);
  ASSERT_TRUE(fourth);
  fourth->organization = "澄帆";
  ASSERT_TRUE(book->savePerson(*fourth));
  const std::string third = fileText(folder + "/3.vcf");
  EXPECT_EQ(third.rfind(ann, 0), 0u) << "the first card of the file stays: " << third;
  EXPECT_NE(third.find("ORG:澄帆"), std::string::npos);
}

// A save finds its card by the record id, and writes only over the card the edit read, as it read
// it: not over a card that has the id now (the one read went away), nor over one changed since.
TEST_F(AddressBookTest, ASaveWritesOnlyOverTheCardItReadAsItReadIt) {
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  write("1.vcf", card("UID:dup\r\nN:Lee;Ann;;;\r\n"));
  write("2.vcf", card("UID:dup\r\nN:Roe;Bob;;;\r\n"));
  write("3.vcf", card("UID:c\r\nN:Cho;Cy;;;\r\n"));
  auto book = ABAddressBook::create();
  auto people = book->copyArrayOfAllPeople();
  ASSERT_EQ(people.size(), 3u);
  ABPerson ann = people[0];
  ABPerson cy = people[2];

  // Ann's card goes; Bob's card alone has the UID now, and with it Ann's old id.
  fs::remove(folder + "/1.vcf");
  ann.phones.emplace_back("手机", "13800000001");
  EXPECT_FALSE(book->savePerson(ann));
  EXPECT_EQ(fileText(folder + "/2.vcf"), card("UID:dup\r\nN:Roe;Bob;;;\r\n"));

  // Cy's card changed elsewhere after it was read: the save would lose that change.
  const std::string changed = card("UID:c\r\nN:Cho;Cy;;;\r\nNOTE:added elsewhere\r\n");
  write("3.vcf", changed);
  cy.phones.emplace_back("手机", "13800000003");
  EXPECT_FALSE(book->savePerson(cy));
  EXPECT_EQ(fileText(folder + "/3.vcf"), changed);
  ABPerson unread = cy;
  unread.revision.clear();
  EXPECT_FALSE(book->savePerson(unread)) << "a person the book did not give";
}

// The parser stops at a zero byte, so a save rewrote the card from what came before it and dropped
// the rest (here the stored number). Such a card is left as it is.
TEST_F(AddressBookTest, ACardWithAZeroByteIsNotRewritten) {
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  const std::string text("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:z1\r\nNOTE:a\0b\r\nTEL:010-1\r\nEND:VCARD\r\n", 66);
  write("odd.vcf", text);
  auto book = ABAddressBook::create();
  auto person = book->getPersonWithRecordID(ABRecordIdForKey("uid:z1"));
  ASSERT_TRUE(person);
  person->phones.emplace_back("手机", "13800138000");
  EXPECT_FALSE(book->savePerson(*person));
  std::ifstream in(folder + "/odd.vcf", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), text);
}

// A damaged photo line hid the UID below it; the rewritten card showed it, so after a save the
// person had another id and the edit was no one's. Such a save is refused and the file stays.
TEST_F(AddressBookTest, ASaveThatWouldChangeWhoThePersonIsIsRefused) {
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  // As the fuzzer found it.
  const std::string text =
      "BEGIN:VCARD\nVE\xe4\xb8\x89\nORG:\xbe\x84\xe5\xb8\x86\nTEL;CELL:13-8\n \xc7\xcf\xf5\xaf\xb7\xb0\xab\xb0;L:138\n"
      "PRIORITY 00\nPHOTO;ENCODING=b?TYPE=egin:vcard=\nV]ENRIO\xcd:VCARD\r\nV\xfd\xff\xff\xff\xff\xff\xff\xff\xff\xfb\xff\n"
      "UID::;;\r\nFN:Bob\r\nEMAIL;\xcd\xcd\xcd\xcd"
      "8\r\nN:=\nEND:VCARD\n";
  ASSERT_EQ(text.size(), 177u);
  write("book.vcf", text);
  auto book = ABAddressBook::create();
  const auto people = book->copyArrayOfAllPeople();
  ASSERT_EQ(people.size(), 1u);
  ABPerson person = people[0];
  person.phones.emplace_back("手机", "13800138000");
  EXPECT_FALSE(book->savePerson(person));
  std::ifstream in(folder + "/book.vcf", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), text);
  EXPECT_TRUE(book->getPersonWithRecordID(person.recordId));
}

}  // namespace
