// Stanzas from the wire into the IM kit's own handlers (messages, requests, presence, carbons,
// archive results, receipts, markers) for an account with a temporary store: no crash, and what
// the archive hands over stores and reads back.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMStore.h"

namespace {

struct Kit {
  std::string folder;
  std::shared_ptr<IMClientCore> core;
  std::shared_ptr<IMStore> store;
};

// Never destroyed, so the removal at exit still finds the folder; the kit's thread is stopped first.
Kit& kit() {
  static Kit* k = [] {
    auto* made = new Kit;
    made->folder = (std::filesystem::temp_directory_path() / "cf-im-fuzz-XXXXXX").string();
    if (!mkdtemp(made->folder.data())) __builtin_trap();
    made->core = std::make_shared<IMClientCore>();
    IMOptions options;
    options.appkey = "1100000000000000#chengfan";
    options.domain = "example.com";
    if (made->core->initialize(options)) __builtin_trap();
    made->store = IMStore::open(made->folder + "/messages.sqlite");
    if (!made->store) __builtin_trap();
    std::atexit([] {
      kit().core->shutdown();
      std::error_code error;
      std::filesystem::remove_all(kit().folder, error);
    });
    return made;
  }();
  return *k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Kit& k = kit();
  const auto archived = k.core->receiveUnconnected("me", k.store, fuzz::text(data, size));
  // Kept as the catch-up keeps them: each one stored reads back.
  const auto outcomes = k.store->storeMessages(archived, 0);
  for (std::size_t i = 0; i < archived.size(); ++i) {
    if (outcomes[i] == IMStore::Insert::Inserted && !k.store->hasMessage(archived[i]->messageId())) __builtin_trap();
  }
  // Delegates are told on the main queue.
  RunLoop::runUntilIdle(5);
  return 0;
}
