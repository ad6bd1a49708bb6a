/*
 * Checks how a phone-book person becomes a contact record, and how the shared reader loads, sorts,
 * watches and drops such records. The first tests call the conversion directly and need no book.
 * The later ones put vCards in the fixture's folder and go through the reader, seeing its work in
 * the list it hands out and in the notifications it posts. The book's source, the access status,
 * the shared reader and the notification center are process-wide, so tests that replace the source
 * or access do so before they first ask for the reader.
 */
#include "app/contacts/ContactObjectManager.h"

#include <map>

#include "platform/uikit/UIApplication.h"
#include "tests/app/contacts/ProfileFixture.h"

namespace {

std::vector<std::string> keywords(const ContactObject& person) { return person.arr_search_keyword; }

// Given name comes first, family name second, unlike the "family;given" text passed to addPerson
// below. The fixed record id 7 is what the expected "person_id" of "7" rests on.
ABPerson named(const std::string& first, const std::string& last, const std::string& organization = "") {
  ABPerson person;
  person.recordId = 7;
  person.firstName = first;
  person.lastName = last;
  person.organization = organization;
  return person;
}

TEST(PhoneBookPerson, NamesOrderAndPinyinFollowTheBooksNameParts) {
  const struct {
    ABPerson person;
    const char* name;
    // "ZA" compares greater than "Z", so names without an index letter, such as "123" and "Émile",
    // land after everyone under Z. For "John Smith" the letter is S, from the family name,
    // although pinYin starts with J.
    const char* order;
    const char* pinYin;
  } cases[] = {
      {named("三", "张"), "张三", "Z", "Zhangsan"},
      {named("三", ""), "三", "S", "San"},
      {named("John", "Smith"), "John Smith", "S", "John Smith"},
      {named("john", ""), "john", "J", "John"},
      {named("", "", "Acme"), "Acme", "A", "Acme"},
      {named("123", ""), "123", "ZA", "123"},
      {named("Émile", ""), "Émile", "ZA", "Émile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = ContactObjectManager::getConactobj(c.person);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, c.name);
    EXPECT_EQ(record->order, c.order);
    EXPECT_EQ(record->pinYin, c.pinYin);
    // The numeric record id becomes text here, and a person without mail gets an empty "email"
    // rather than no key.
    EXPECT_EQ(record->dic, (Value{{"name", c.name}, {"email", ""}, {"sex", "-1"}, {"person_id", "7"}}));
  }
  // With neither a name nor an organization there is nothing to show, so no record is made and
  // callers must expect null.
  EXPECT_FALSE(ContactObjectManager::getConactobj(named("", "")));

  ABPerson titled = named("John", "Smith");
  titled.prefix = "Dr.";
  titled.suffix = "Jr.";
  // Prefix and suffix are joined on without spaces: "Dr." + "John Smith" + "Jr.".
  EXPECT_EQ(ContactObjectManager::getConactobj(titled)->name, "Dr.John SmithJr.");
  // The keywords are the tails of the name, one from each word on.
  EXPECT_EQ(keywords(*ContactObjectManager::getConactobj(named("John", "Smith"))),
            (std::vector<std::string>{"John Smith", "Smith"}));
  // For Chinese names each tail gives three keywords: the characters, their pinyin and the
  // pinyin's initials. 张三 gives 张三, zhangsan, zs, and then 三 gives 三, san, s.
  EXPECT_EQ(keywords(*ContactObjectManager::getConactobj(named("三", "张"))),
            (std::vector<std::string>{"张三", "zhangsan", "zs", "三", "san", "s"}));
}

TEST(PhoneBookPerson, PhonesKeepTheirOrderAndLabelsAndTheFirstMailCounts) {
  ABPerson person = named("Ann", "");
  person.emails = {"a@x.test", "b@x.test"};
  person.phones = {{"手机", "1"}, {"住宅", "2"}, {"手机", "3"}, {"", "4"}};
  const auto record = ContactObjectManager::getConactobj(person);
  // An array of one-pair objects, because a single object could hold only one of the two numbers
  // labelled 手机 and would lose the book's order. The empty label stays as an empty key.
  EXPECT_EQ(record->phones, (Value::array({{{"手机", "1"}}, {{"住宅", "2"}}, {{"手机", "3"}}, {{"", "4"}}})));
  EXPECT_EQ(record->dic["email"], "a@x.test");
}

TEST(PhoneBookPerson, TheArchiveKeepsEveryField) {
  auto person = ContactObjectManager::getConactobj(named("三", "张"));
  // Filled in by hand so that the round trip carries a value in this field too.
  person->update_time = "2026-12-13 10:00:00";
  const Value archived = person->archived();
  EXPECT_TRUE(ContactObject::isArchivedContact(archived));
  const auto back = ContactObject::fromArchive(archived);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->archived(), archived);
  EXPECT_FALSE(ContactObject::isArchivedContact(Value{{"id", "1"}}));
}

using PhoneBookReader = PhoneBookTest;

// The folder book, with a count of who watches it and a way to tell them all of one change.
class WatchedBook final : public ABAddressBookSource {
 public:
  explicit WatchedBook(const std::string& folder) : book_(folder) {}
  std::vector<ABPerson> allPeople() override { return book_.allPeople(); }
  // Watchers are kept here and not passed on to the folder book, so adding a file tells nobody
  // until changed() is called. Tokens start at 1 and are not reused after unwatch.
  std::uint64_t watch(std::function<void()> changed) override {
    watchers_.emplace(++next_, std::move(changed));
    return next_;
  }
  void unwatch(std::uint64_t token) override { watchers_.erase(token); }
  std::size_t watchers() const { return watchers_.size(); }
  void changed() {
    // Walks a copy, since a callback may watch or unwatch, and erasing the current entry of the
    // map itself would break the loop.
    const auto watchers = watchers_;
    for (const auto& [token, callback] : watchers) callback();
  }

 private:
  ABVCardFolderSource book_;
  std::map<std::uint64_t, std::function<void()>> watchers_;
  std::uint64_t next_ = 0;
};

TEST_F(PhoneBookReader, AReadSortsByIndexLetterWithThoseWithoutOneLast) {
  addPerson("a.vcf", "赵;六");
  addPerson("b.vcf", ";123");
  addPerson("c.vcf", ";anna");
  addPerson("d.vcf", "李;四");
  const auto changed = counter(kNotifyLocalContactsChanged);
  auto& reader = ContactObjectManager::sharedInstance();
  EXPECT_FALSE(reader.contactObjectArray());  // nothing read at creation
  reader.getLocalContactArray();
  ASSERT_TRUE(reader.contactObjectArray());
  std::vector<std::string> names;
  for (const auto& person : *reader.contactObjectArray()) names.push_back(person->name);
  // The files were added in another order; the index letters A, L, Z and ZA decide this one.
  EXPECT_EQ(names, (std::vector<std::string>{"anna", "李四", "赵六", "123"}));
  EXPECT_EQ(*changed, 1);

  reader.getLocalContactArray();  // nothing pending: no second read
  EXPECT_EQ(*changed, 1);
  const auto& first = (*reader.contactObjectArray())[0];
  EXPECT_EQ(reader.getContactObjectById(first->person_id), first);
  // Relies on none of the other three people having the id right after anna's.
  EXPECT_FALSE(reader.getContactObjectById(first->person_id + 1));
}

TEST_F(PhoneBookReader, AChangeOfTheBookIsReadAgainAndAnnounced) {
  addPerson("a.vcf", ";Ann");
  auto& reader = ContactObjectManager::sharedInstance();
  reader.getLocalContactArray();
  const auto old = reader.contactObjectArray();
  std::vector<std::string> order;
  NSNotificationCenter::defaultCenter().addObserver(this, kNotifyLocalContactsChanged,
                                                    [&](const NSNotification&) { order.push_back("local"); });
  NSNotificationCenter::defaultCenter().addObserver(this, kNotifyNameContactChanged,
                                                    [&](const NSNotification&) { order.push_back("changed"); });
  addPerson("b.vcf", ";Bob");
  ASSERT_TRUE(sandbox.runUntil([&] { return reader.contactObjectArray()->size() == 2; }));
  // At least two, as one change may be announced more than once; only the order of the first pair
  // is fixed.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "local");
  EXPECT_EQ(order[1], "changed");
  EXPECT_EQ(old->size(), 1u);  // holders of the old list keep it until they take the new one

  removePerson("a.vcf");
  ASSERT_TRUE(sandbox.runUntil([&] { return reader.contactObjectArray()->size() == 1; }));
  EXPECT_EQ((*reader.contactObjectArray())[0]->name, "Bob");
}

TEST_F(PhoneBookReader, AtLaunchTheApplicationAndTheReaderEachWatchTheBookSoAChangeIsReadTwice) {
  auto book = std::make_shared<WatchedBook>(folder_);
  ABAddressBook::setSource(book);
  addPerson("a.vcf", ";Ann");
  const auto read = counter(kNotifyLocalContactsChanged);
  const auto changed = counter(kNotifyNameContactChanged);
  ContactObjectManager::launch();
  EXPECT_EQ(book->watchers(), 2u);
  EXPECT_EQ(*read, 1) << "the launch reads the book";

  addPerson("b.vcf", ";Bob");
  // The callbacks run within this call, so the new list can be checked without running the loop.
  book->changed();
  EXPECT_EQ(ContactObjectManager::sharedInstance().contactObjectArray()->size(), 2u);
  // One read at launch and one for each of the two watchers make 3. The launch read is no change
  // of the book, so the other count is 2.
  EXPECT_EQ(*read, 3);
  EXPECT_EQ(*changed, 2);

  // Without access granted before, the launch neither reads nor watches.
  ContactObjectManager::resetSharedInstance();
  // The reset must end both watches, or the zero after the next launch would show nothing.
  EXPECT_EQ(book->watchers(), 0u);
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusNotDetermined);
  ContactObjectManager::launch();
  EXPECT_EQ(book->watchers(), 0u);
}

// Access taken back in the settings while the application runs: the people read with it are not
// handed out any more, whether the reader hears of it on the way back or is asked first; a change
// of the book afterwards reads nothing (an empty read would take everyone for gone), and the lists
// that hold people are told.
TEST_F(PhoneBookReader, AccessTakenBackWhileRunningDropsThePeopleReadWithIt) {
  for (const bool comeBack : {true, false}) {
    SCOPED_TRACE(comeBack ? "back from the settings" : "asked for a person");
    // The round before leaves access denied and a reader without people, so each round needs a new
    // reader, granted access and its own book.
    ContactObjectManager::resetSharedInstance();
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    auto book = std::make_shared<WatchedBook>(folder_);
    ABAddressBook::setSource(book);
    addPerson("a.vcf", ";Ann");
    auto& reader = ContactObjectManager::sharedInstance();
    const auto ann = bookPerson("Ann");
    ASSERT_TRUE(ann);
    // Counting starts after Ann was read, so the 1 expected below is the announcement of the loss
    // alone.
    const auto read = counter(kNotifyLocalContactsChanged);

    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusDenied);
    if (comeBack) NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
    // In the second round nothing was posted, so this look-up is the reader's first chance to
    // notice the denial. It has to stay ahead of the other questions.
    EXPECT_FALSE(reader.getContactObjectById(ann->person_id));
    EXPECT_FALSE(reader.canAccessAddressbook());
    EXPECT_FALSE(reader.contactObjectArray());
    sandbox.runUntilIdle();
    EXPECT_EQ(*read, 1) << "the lists take the list again";

    book->changed();
    reader.getLocalContactArray();
    sandbox.runUntilIdle();
    EXPECT_FALSE(reader.contactObjectArray());
    EXPECT_EQ(*read, 1);
    // Removes this round's observers before the next round registers its own.
    NSNotificationCenter::defaultCenter().removeObserver(this);
  }
}

TEST_F(PhoneBookReader, ARefusalIsLookedAtAgainWhenTheUserComesBack) {
  ABAddressBook::resetDevice();
  ABAddressBook::setSource(std::make_shared<ABVCardFolderSource>(folder_));
  ABAddressBook::setPromptAnswer([] { return false; });
  addPerson("a.vcf", ";Ann");
  const auto changed = counter(kNotifyLocalContactsChanged);
  auto& reader = ContactObjectManager::sharedInstance();
  // Creating the reader is enough to ask the user, before any list is requested.
  EXPECT_EQ(ABAddressBook::promptCount(), 1u);
  EXPECT_FALSE(reader.canAccessAddressbook());
  reader.getLocalContactArray();
  EXPECT_FALSE(reader.contactObjectArray());
  EXPECT_FALSE(reader.getContactObjectById(1));

  // Back from the settings without a change, then with access switched on.
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(reader.canAccessAddressbook());
  ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  // The return itself leads to the read: getLocalContactArray is not called again before the list
  // is checked.
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
  EXPECT_TRUE(reader.canAccessAddressbook());
  ASSERT_TRUE(reader.contactObjectArray());
  EXPECT_EQ(reader.contactObjectArray()->size(), 1u);
  // The refused read and the first return announce nothing; only the read after access was granted
  // counts.
  EXPECT_EQ(*changed, 1);
  // Coming back looks at the status again without asking the user a second time.
  EXPECT_EQ(ABAddressBook::promptCount(), 1u);
}

}  // namespace
