// The two sources of the address book: a watched folder of vCards, and the desktop's address book.
// Built into the module the application loads when the book is first read (ABAddressBook::loadSource),
// so the desktop's contact libraries stay out of its start; the module uses none of the application's
// singletons: what it needs comes in through the entry point's arguments.
#include <gio/gio.h>
#include <gmodule.h>
#include <libebook-contacts/libebook-contacts.h>
#include <libebook/libebook.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/device/ABAddressBook.h"

namespace fs = std::filesystem;

namespace {

std::string owned(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

std::string constText(gconstpointer text) { return text ? static_cast<const char*>(text) : ""; }

std::string uidOf(EContact* contact) { return constText(e_contact_get_const(contact, E_CONTACT_UID)); }

// Record ids for the cards of a book, given in the book's order: a card's UID gives its id, its place
// (`placeKey`: file and position) when it has none. A UID an earlier card has (the same file imported
// twice), or an id another key has taken, brings the card's place into its key, so every card is a
// record of its own and a save of one never finds another.
class RecordIds {
 public:
  std::int32_t idFor(const std::string& uid, const std::string& placeKey) {
    std::string key = uid.empty() ? placeKey : "uid:" + uid;
    if (!uid.empty() && !uids_.insert(uid).second) key += "@" + placeKey;
    std::string tried = key;
    for (int again = 1;; ++again) {
      const std::int32_t id = ABRecordIdForKey(tried);
      if (taken_.insert(id).second) return id;
      tried = key + "#" + std::to_string(again);
    }
  }

 private:
  std::set<std::string> uids_;
  std::set<std::int32_t> taken_;
};

// One person from a parsed contact, without its record id.
ABPerson personFromContact(EContact* contact) {
  ABPerson person;
  if (auto* name = static_cast<EContactName*>(e_contact_get(contact, E_CONTACT_NAME))) {
    person.firstName = name->given ? name->given : "";
    person.lastName = name->family ? name->family : "";
    person.prefix = name->prefixes ? name->prefixes : "";
    person.suffix = name->suffixes ? name->suffixes : "";
    e_contact_name_free(name);
  }
  person.organization = constText(e_contact_get_const(contact, E_CONTACT_ORG));
  if (auto* photo = static_cast<EContactPhoto*>(e_contact_get(contact, E_CONTACT_PHOTO))) {
    person.hasImage = true;
    if (photo->type == E_CONTACT_PHOTO_TYPE_INLINED) {
      gsize length = 0;
      const guchar* bytes = e_contact_photo_get_inlined(photo, &length);
      if (bytes) person.imageData.assign(reinterpret_cast<const char*>(bytes), length);
    }
    e_contact_photo_free(photo);
  }
  for (GList* item = e_vcard_get_attributes(E_VCARD(contact)); item; item = item->next) {
    auto* attribute = static_cast<EVCardAttribute*>(item->data);
    const std::string name = e_vcard_attribute_get_name(attribute);
    if (g_ascii_strcasecmp(name.c_str(), "EMAIL") == 0) {
      const std::string value = owned(e_vcard_attribute_get_value(attribute));
      if (!value.empty()) person.emails.push_back(value);
    } else if (g_ascii_strcasecmp(name.c_str(), "TEL") == 0) {
      std::vector<std::string> types;
      for (GList* type = e_vcard_attribute_get_param(attribute, EVC_TYPE); type; type = type->next) {
        types.emplace_back(static_cast<const char*>(type->data));
      }
      person.phones.emplace_back(ABLocalizedPhoneLabel(types), owned(e_vcard_attribute_get_value(attribute)));
    }
  }
  return person;
}

// The vCard TEL types for a label the user sees; a label of the user's own travels as it is.
std::vector<std::string> phoneTypes(const std::string& label) {
  static const std::map<std::string, std::vector<std::string>> known = {
      {"手机", {"CELL"}},        {"iPhone", {"IPHONE"}},        {"住宅", {"HOME", "VOICE"}},
      {"工作", {"WORK", "VOICE"}}, {"主要", {"PREF"}},            {"传呼", {"PAGER"}},
      {"其他", {"OTHER"}},       {"传真", {"FAX"}},             {"住宅传真", {"HOME", "FAX"}},
      {"工作传真", {"WORK", "FAX"}}};
  const auto found = known.find(label);
  if (found != known.end()) return found->second;
  if (label.empty()) return {};
  return {label};
}

bool nonAscii(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x80; });
}

// The addresses and numbers a save writes: an empty field is none.
std::vector<std::string> writtenEmails(const ABPerson& person) {
  std::vector<std::string> emails;
  for (const std::string& email : person.emails) {
    if (!email.empty()) emails.push_back(email);
  }
  return emails;
}
std::vector<std::pair<std::string, std::string>> writtenPhones(const ABPerson& person) {
  std::vector<std::pair<std::string, std::string>> phones;
  for (const auto& phone : person.phones) {
    if (!phone.second.empty()) phones.push_back(phone);
  }
  return phones;
}

// Writes the person's own fields into the contact; everything else the card holds stays, and so do
// fields that did not change (a name's other parts, an organisation's units).
void applyPerson(EContact* contact, const ABPerson& person) {
  const ABPerson before = personFromContact(contact);
  const bool renamed = before.firstName != person.firstName || before.lastName != person.lastName ||
                       before.prefix != person.prefix || before.suffix != person.suffix;
  if (renamed) {
    EContactName* name = e_contact_name_new();
    name->given = g_strdup(person.firstName.c_str());
    name->family = g_strdup(person.lastName.c_str());
    name->prefixes = g_strdup(person.prefix.c_str());
    name->suffixes = g_strdup(person.suffix.c_str());
    e_contact_set(contact, E_CONTACT_NAME, name);
    e_contact_name_free(name);
  }
  if (renamed || constText(e_contact_get_const(contact, E_CONTACT_FULL_NAME)).empty()) {
    // Chinese names read family name first, without a blank.
    const bool joined = person.lastName.empty() || person.firstName.empty() ||
                        nonAscii(person.lastName + person.firstName);
    const std::string full = joined ? person.lastName + person.firstName : person.firstName + " " + person.lastName;
    e_contact_set(contact, E_CONTACT_FULL_NAME, full.c_str());
  }
  if (before.organization != person.organization) {
    e_contact_set(contact, E_CONTACT_ORG, person.organization.empty() ? nullptr : person.organization.c_str());
  }

  EVCard* card = E_VCARD(contact);
  const std::vector<std::string> emails = writtenEmails(person);
  const std::vector<std::pair<std::string, std::string>> phones = writtenPhones(person);
  // Unchanged lists keep their attributes as written (types and parameters included).
  if (emails != before.emails) {
    e_vcard_remove_attributes(card, nullptr, EVC_EMAIL);
    for (const std::string& email : emails) {
      e_vcard_append_attribute_with_value(card, e_vcard_attribute_new(nullptr, EVC_EMAIL), email.c_str());
    }
  }
  if (phones != before.phones) {
    e_vcard_remove_attributes(card, nullptr, EVC_TEL);
    for (const auto& [label, number] : phones) {
      EVCardAttribute* tel = e_vcard_attribute_new(nullptr, EVC_TEL);
      const auto types = phoneTypes(label);
      if (!types.empty()) {
        EVCardAttributeParam* param = e_vcard_attribute_param_new(EVC_TYPE);
        for (const std::string& type : types) e_vcard_attribute_param_add_value(param, type.c_str());
        e_vcard_attribute_add_param(tel, param);
      }
      e_vcard_append_attribute_with_value(card, tel, number.c_str());
    }
  }
  if (!person.imageData.empty() && person.imageData != before.imageData) {
    EContactPhoto* photo = e_contact_photo_new();
    photo->type = E_CONTACT_PHOTO_TYPE_INLINED;
    e_contact_photo_set_inlined(photo, reinterpret_cast<const guchar*>(person.imageData.data()),
                                person.imageData.size());
    e_contact_photo_set_mime_type(photo, "image/png");
    e_contact_set(contact, E_CONTACT_PHOTO, photo);
    e_contact_photo_free(photo);
  }
}

// Whether the logical line in text[begin, end) (continuation lines folded in) is `marker`, in any
// case. Only a whole line is a marker: the same text inside a note or another value is none.
bool isMarkerLine(const std::string& text, std::size_t begin, std::size_t end, std::string_view marker) {
  std::string line;
  for (std::size_t at = begin; at < end; ++at) {
    const char c = text[at];
    if (c == '\r' || c == '\n') {
      // A break followed by a blank or a tab continues the line; the blank goes with the break.
      if (c == '\r' && at + 1 < end && text[at + 1] == '\n') ++at;
      ++at;
      continue;
    }
    if (line.size() < marker.size()) {
      line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (c != ' ' && c != '\t') {
      return false;  // more than the marker and trailing blanks
    }
  }
  return line == marker;
}

// Where each card of a vCard text begins and ends: from its "BEGIN:VCARD" line to the end of its
// "END:VCARD" line (without the line break).
std::vector<std::pair<std::size_t, std::size_t>> cardSpans(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t begin = std::string::npos;  // of the card open at `at`
  std::size_t at = 0;
  while (at < text.size()) {
    // The logical line from `at`: up to a break that no blank or tab continues.
    std::size_t end = at;
    while (true) {
      end = text.find_first_of("\r\n", end);
      if (end == std::string::npos) {
        end = text.size();
        break;
      }
      std::size_t next = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
      if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
        end = next + 1;
        continue;
      }
      break;
    }
    if (begin == std::string::npos && isMarkerLine(text, at, end, "BEGIN:VCARD")) {
      begin = at;
    } else if (begin != std::string::npos && isMarkerLine(text, at, end, "END:VCARD")) {
      spans.emplace_back(begin, end);
      begin = std::string::npos;
    }
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return spans;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file whole, so a reader never sees half of it; the temporary name is no ".vcf".
bool writeFile(const fs::path& file, const std::string& text) {
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  return !error;
}

// The folder's cards, by file name: the book's order, so reads agree with one another.
std::vector<fs::path> vcardFiles(const std::string& folder) {
  std::error_code error;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file(error) && extension == ".vcf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string vcardText(EContact* contact) { return owned(e_vcard_to_string(E_VCARD(contact), EVC_FORMAT_VCARD_30)); }

// Whether the card text reads back as the same person (the UID `uid`, or none when that is empty)
// with the fields a save writes as `person` has them.
bool readsBack(const std::string& card, const ABPerson& person, const std::string& uid) {
  EContact* contact = e_contact_new_from_vcard(card.c_str());
  if (!contact) return false;
  const ABPerson back = personFromContact(contact);
  const bool same = uidOf(contact) == uid;
  g_object_unref(contact);
  return same && back.firstName == person.firstName && back.lastName == person.lastName &&
         back.prefix == person.prefix && back.suffix == person.suffix &&
         back.organization == person.organization && back.phones == writtenPhones(person) &&
         back.emails == writtenEmails(person);
}

void createFolder(const std::string& folder) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
}

// One readable card of a vCard text: where it is, its UID and its person.
struct Card {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string uid;
  ABPerson person;
};

// The readable cards of a text (the file `origin`, or a text given whole), in order, their record ids
// from `ids` and their revisions from their place and text.
std::vector<Card> cardsOf(const std::string& text, const std::string& origin, RecordIds& ids) {
  std::vector<Card> cards;
  std::size_t index = 0;
  for (const auto& [begin, end] : cardSpans(text)) {
    const std::string card = text.substr(begin, end - begin);
    EContact* contact = e_contact_new_from_vcard(card.c_str());
    if (!contact) continue;
    const std::string place = "file:" + origin + "#" + std::to_string(index++);
    Card read{begin, end, uidOf(contact), personFromContact(contact)};
    g_object_unref(contact);
    read.person.recordId = ids.idFor(read.uid, place);
    read.person.revision = place + ":" +
                           owned(g_compute_checksum_for_data(
                               G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(card.data()), card.size()));
    cards.push_back(std::move(read));
  }
  return cards;
}

}  // namespace

std::int32_t ABRecordIdForKey(const std::string& key) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const unsigned char c : key) {
    hash ^= c;
    hash *= 16777619u;
  }
  const auto id = static_cast<std::int32_t>(hash & 0x7FFFFFFFu);
  return id == 0 ? 1 : id;
}

std::string ABLocalizedPhoneLabel(const std::vector<std::string>& types) {
  std::set<std::string> upper;
  for (std::string type : types) {
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
    upper.insert(type);
  }
  const bool fax = upper.count("FAX") > 0;
  if (fax && upper.count("HOME")) return "住宅传真";
  if (fax && upper.count("WORK")) return "工作传真";
  if (fax) return "传真";
  if (upper.count("CELL")) return "手机";
  if (upper.count("IPHONE")) return "iPhone";
  if (upper.count("HOME")) return "住宅";
  if (upper.count("WORK")) return "工作";
  if (upper.count("MAIN") || upper.count("PREF")) return "主要";
  if (upper.count("PAGER")) return "传呼";
  if (upper.count("OTHER") || upper.count("VOICE")) return "其他";
  return types.empty() ? "" : types.front();
}

// ---- vCard folder

struct ABVCardFolderSource::Monitor {
  GFileMonitor* monitor = nullptr;
  gulong handler = 0;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::function<void()>> watchers;

  ~Monitor() {
    if (!monitor) return;
    g_signal_handler_disconnect(monitor, handler);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }

  static void changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    // A file being written reports many events; its end (or a create, delete or move) is the change.
    if (event == G_FILE_MONITOR_EVENT_CHANGED || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED ||
        event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT || event == G_FILE_MONITOR_EVENT_UNMOUNTED) {
      return;
    }
    auto* self = static_cast<Monitor*>(data);
    // A watcher may unwatch while being told.
    std::vector<std::function<void()>> callbacks;
    for (auto& [token, callback] : self->watchers) callbacks.push_back(callback);
    for (auto& callback : callbacks) callback();
  }
};

ABVCardFolderSource::ABVCardFolderSource(std::string folder)
    : folder_(std::move(folder)), monitor_(std::make_unique<Monitor>()) {}

ABVCardFolderSource::~ABVCardFolderSource() = default;

std::vector<ABPerson> ABVCardFolderSource::parse(const std::string& text, const std::string& origin) {
  RecordIds ids;
  std::vector<ABPerson> people;
  for (auto& card : cardsOf(text, origin, ids)) people.push_back(std::move(card.person));
  return people;
}

std::vector<ABPerson> ABVCardFolderSource::allPeople() {
  RecordIds ids;
  std::vector<ABPerson> people;
  for (const auto& file : vcardFiles(folder_)) {
    const std::string text = readFile(file);
    for (auto& card : cardsOf(text, file.filename().string(), ids)) people.push_back(std::move(card.person));
  }
  return people;
}

std::uint64_t ABVCardFolderSource::watch(std::function<void()> changed) {
  if (!monitor_->monitor) {
    createFolder(folder_);
    GFile* directory = g_file_new_for_path(folder_.c_str());
    monitor_->monitor = g_file_monitor_directory(directory, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(directory);
    if (monitor_->monitor) {
      monitor_->handler =
          g_signal_connect(monitor_->monitor, "changed", G_CALLBACK(&Monitor::changed), monitor_.get());
    }
  }
  const std::uint64_t token = monitor_->next++;
  monitor_->watchers.emplace(token, std::move(changed));
  return token;
}

void ABVCardFolderSource::unwatch(std::uint64_t token) { monitor_->watchers.erase(token); }

bool ABVCardFolderSource::addPerson(ABPerson& person) {
  createFolder(folder_);
  const std::string uid = owned(g_uuid_string_random());
  EContact* contact = e_contact_new();
  e_contact_set(contact, E_CONTACT_UID, uid.c_str());
  applyPerson(contact, person);
  const std::string name = uid + ".vcf";
  const bool written = writeFile(fs::path(folder_) / name, vcardText(contact) + "\r\n");
  g_object_unref(contact);
  if (!written) return false;
  // Its id and revision as the book reads them, so it can be saved again at once.
  for (const ABPerson& stored : allPeople()) {
    if (stored.revision.rfind("file:" + name + "#0:", 0) != 0) continue;
    person.recordId = stored.recordId;
    person.revision = stored.revision;
  }
  return true;
}

bool ABVCardFolderSource::updatePerson(const ABPerson& person) {
  RecordIds ids;
  for (const auto& file : vcardFiles(folder_)) {
    const std::string text = readFile(file);
    for (const Card& card : cardsOf(text, file.filename().string(), ids)) {
      if (card.person.recordId != person.recordId) continue;
      // Only the card the edit read, as it read it: one changed since, or another that has the id now
      // (the card read went away), is not written over.
      if (card.person.revision != person.revision) return false;
      const std::string cardText = text.substr(card.begin, card.end - card.begin);
      // The parser stops at a zero byte: what follows it in the card would be lost.
      if (cardText.find('\0') != std::string::npos) return false;
      EContact* contact = e_contact_new_from_vcard(cardText.c_str());
      if (!contact) return false;
      applyPerson(contact, person);
      const std::string written = vcardText(contact);
      g_object_unref(contact);
      // A damaged line the card kept can swallow the lines written after it, or hide one (a UID) that
      // the rewritten card shows: read again, such a save would lose what it changed or make the
      // person someone else, so it is refused and the file stays.
      if (!readsBack(written, person, card.uid)) return false;
      return writeFile(file, text.substr(0, card.begin) + written + text.substr(card.end));
    }
  }
  return false;
}

// ---- the desktop's address book

struct ABEvolutionSource::Impl {
  EBookClient* client = nullptr;
  EBookClientView* view = nullptr;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::function<void()>> watchers;

  ~Impl() {
    if (view) {
      g_signal_handlers_disconnect_by_data(view, this);
      e_book_client_view_stop(view, nullptr);
      g_object_unref(view);
    }
    if (client) g_object_unref(client);
  }

  static void changed(EBookClientView*, gpointer, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::vector<std::function<void()>> callbacks;
    for (auto& [token, callback] : self->watchers) callbacks.push_back(callback);
    for (auto& callback : callbacks) callback();
  }
};

std::unique_ptr<ABEvolutionSource> ABEvolutionSource::connect(unsigned timeoutSeconds) {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return nullptr;
  GCancellable* cancellable = g_cancellable_new();
  // The registry call has no time limit of its own: a watchdog cancels it.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, std::chrono::seconds(timeoutSeconds), [&] { return done; })) {
      g_cancellable_cancel(cancellable);
    }
  });
  ESourceRegistry* registry = e_source_registry_new_sync(cancellable, nullptr);
  EClient* client = nullptr;
  if (registry) {
    if (ESource* source = e_source_registry_ref_default_address_book(registry)) {
      client = e_book_client_connect_sync(source, timeoutSeconds, cancellable, nullptr);
      g_object_unref(source);
    }
    g_object_unref(registry);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  g_object_unref(cancellable);
  if (!client) return nullptr;
  auto made = std::unique_ptr<ABEvolutionSource>(new ABEvolutionSource());
  made->impl_ = std::make_unique<Impl>();
  made->impl_->client = E_BOOK_CLIENT(client);
  return made;
}

ABEvolutionSource::~ABEvolutionSource() = default;

std::vector<ABPerson> ABEvolutionSource::allPeople() {
  std::vector<ABPerson> people;
  GSList* contacts = nullptr;
  if (!e_book_client_get_contacts_sync(impl_->client, "(contains \"x-evolution-any-field\" \"\")", &contacts,
                                       nullptr, nullptr)) {
    return people;
  }
  RecordIds ids;
  std::size_t index = 0;
  for (GSList* item = contacts; item; item = item->next) {
    EContact* contact = E_CONTACT(item->data);
    people.push_back(personFromContact(contact));
    people.back().recordId = ids.idFor(uidOf(contact), "eds#" + std::to_string(index++));
  }
  g_slist_free_full(contacts, g_object_unref);
  return people;
}

std::uint64_t ABEvolutionSource::watch(std::function<void()> changed) {
  if (!impl_->view &&
      e_book_client_get_view_sync(impl_->client, "(contains \"x-evolution-any-field\" \"\")", &impl_->view, nullptr,
                                  nullptr)) {
    for (const char* signal : {"objects-added", "objects-modified", "objects-removed"}) {
      g_signal_connect(impl_->view, signal, G_CALLBACK(&Impl::changed), impl_.get());
    }
    e_book_client_view_start(impl_->view, nullptr);
  }
  const std::uint64_t token = impl_->next++;
  impl_->watchers.emplace(token, std::move(changed));
  return token;
}

void ABEvolutionSource::unwatch(std::uint64_t token) { impl_->watchers.erase(token); }

bool ABEvolutionSource::addPerson(ABPerson& person) {
  EContact* contact = e_contact_new();
  applyPerson(contact, person);
  gchar* uid = nullptr;
  const bool added = e_book_client_add_contact_sync(impl_->client, contact, E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr,
                                                    nullptr);
  g_object_unref(contact);
  const std::string kept = owned(uid);
  if (added) person.recordId = ABRecordIdForKey("uid:" + kept);
  return added;
}

bool ABEvolutionSource::updatePerson(const ABPerson& person) {
  GSList* contacts = nullptr;
  if (!e_book_client_get_contacts_sync(impl_->client, "(contains \"x-evolution-any-field\" \"\")", &contacts,
                                       nullptr, nullptr)) {
    return false;
  }
  bool saved = false;
  RecordIds ids;
  std::size_t index = 0;
  for (GSList* item = contacts; item; item = item->next) {
    EContact* contact = E_CONTACT(item->data);
    if (ids.idFor(uidOf(contact), "eds#" + std::to_string(index++)) != person.recordId) continue;
    applyPerson(contact, person);
    saved = e_book_client_modify_contact_sync(impl_->client, contact, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr);
    break;
  }
  g_slist_free_full(contacts, g_object_unref);
  return saved;
}

// ---- the module's entry points

// The desktop's book when `desktopTimeoutSeconds` is not 0 and its service answers by then, else the
// vCard folder; null when neither can be made. Made and destroyed here, by the module's own code.
extern "C" G_MODULE_EXPORT ABAddressBookSource* chengfan_addressbook_source_new(const char* folder,
                                                                                unsigned desktopTimeoutSeconds) {
  try {
    if (desktopTimeoutSeconds > 0) {
      if (auto desktop = ABEvolutionSource::connect(desktopTimeoutSeconds)) return desktop.release();
    }
    if (!folder || !*folder) return nullptr;
    return new ABVCardFolderSource(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "address book: no source: %s\n", e.what());
    return nullptr;
  }
}

extern "C" G_MODULE_EXPORT void chengfan_addressbook_source_free(ABAddressBookSource* source) { delete source; }
