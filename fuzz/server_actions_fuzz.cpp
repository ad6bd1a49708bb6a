// Enciphered bodies into every action of the local app server, on a seeded database. The first
// line names the action (another text picks one by its hash), the rest is the body. Each input runs
// in a transaction that is never committed, so every input meets the same seeded data.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "server/Actions.h"
#include "server/Database.h"
#include "server/Seed.h"
#include "server/Wire.h"

namespace {

struct Fixture {
  std::string folder;
  std::unique_ptr<cfserver::Database> db;
  cfserver::ServerSettings settings;
  std::vector<std::string> names;
};

Fixture& fixture() {
  static Fixture* made = [] {
    auto* f = new Fixture;
    std::string pattern = (std::filesystem::temp_directory_path() / "cf-server-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) __builtin_trap();
    f->folder = pattern;
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(fixture().folder, error);
    });
    f->db = std::make_unique<cfserver::Database>(cfserver::Database::pathIn(f->folder));
    cfserver::seedDemo(*f->db, f->folder);
    f->settings.secrets = {"fuzz-app-key", "fuzz-hmac-key", "fuzz-client", "20200101"};
    f->settings.publicUrl = "http://127.0.0.1:1";
    f->settings.imSecret = "fuzz-im-secret";
    for (const auto& [name, handler] : cfserver::actionTable()) f->names.push_back(name);
    return f;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  const auto [line, body] = fuzz::split(fuzz::text(data, size));
  const auto& table = cfserver::actionTable();
  std::string name = line;
  if (!table.count(name)) name = f.names[std::hash<std::string>{}(line) % f.names.size()];
  const std::string cipher = body.empty() ? std::string() : cfserver::encipher(body, f.settings.secrets.appKeyText);
  const auto request = cfserver::parseActionRequest(name, cfserver::expectedAccessToken(f.settings.secrets), cipher,
                                                    f.settings.secrets);
  if (request.fault != cfserver::ActionRequest::Fault::None) return 0;
  cfserver::Database::Transaction transaction(*f.db);
  cfserver::ActionContext context{*f.db, f.settings, request.body, 1700000000, nullptr};
  try {
    const cfserver::Json envelope = table.at(name)(context);
    if (!envelope.is_object() || !envelope.contains("success")) __builtin_trap();
    (void)envelope.dump(-1, ' ', false, cfserver::Json::error_handler_t::replace);
  } catch (const cfserver::BadInput&) {
    // The failure envelope: the input was refused.
  } catch (const std::exception&) {
    // The server answers 500 and undoes the action, as here.
  }
  return 0;
}
