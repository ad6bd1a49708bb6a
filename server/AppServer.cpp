#include "server/AppServer.h"

#include <fcntl.h>
#include <malloc.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ChengfanPaths.h"
#include "server/Actions.h"
#include "server/Clock.h"
#include "server/Database.h"
#include "server/Front.h"
#include "server/GroupCommit.h"
#include "server/ImAccounts.h"
#include "server/DeviceKeys.h"
#include "server/Limits.h"
#include "server/Log.h"
#include "server/ObjectDownload.h"
#include "server/ObjectStore.h"
#include "server/PasswordQueue.h"
#include "server/Readers.h"
#include "server/Seed.h"
#include "server/ServerStart.h"
#include "server/StorageBudget.h"
#include "server/TenantPages.h"
#include "server/Wire.h"

namespace cfserver {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxObjectBody = 16u << 20;
// No larger than a request's head may be.
constexpr std::size_t kSmallBody = 16u << 10;

// The body an action needs, enciphered (about 1.8 times its JSON): an avatar changed with "edit"
// comes as a JPEG in Base64, and the client fills requests of usage events up to 1 MiB (a page's
// event values may be large); lists of people (a group's members) fit in 64 KiB, and what a client
// sends before it signs in in 16 KiB.
std::size_t actionBody(std::string_view action) {
  if (action == "edit" || action == "upload-events") return 1u << 20;
  return isOpenAction(std::string(action)) ? kSmallBody : 64u << 10;
}

// Objects are the only bodies put; an action's is what it needs, and no other request needs one.
std::size_t bodyLimit(std::string_view method, std::string_view target) {
  if (method == "PUT") return kMaxObjectBody;
  constexpr std::string_view kActions = "/api/bmr/";
  if (target.substr(0, kActions.size()) != kActions) return kSmallBody;
  const std::string_view action = target.substr(kActions.size());
  return actionBody(action.substr(0, action.find('?')));
}
// How long a reader idle between requests may keep its snapshot (and so the WAL from starting over).
constexpr std::chrono::milliseconds kReaderIdle{20};

void reply(httplib::Response& out, int status, const Json& envelope) {
  out.status = status;
  // Texts from the request (an unknown action's name) may hold bytes that are no UTF-8.
  out.set_content(envelope.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json;charset=utf-8");
}

// The routes and the request handling of httplib, fed one request at a time by the front.
class Router final : public httplib::Server {
 public:
  // httplib writes a provided body only while it takes its own listening socket to be open; it never
  // listens here, so it is handed a descriptor of no use to it.
  Router() { svr_sock_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
  ~Router() override { ::close(svr_sock_); }
  void serve(httplib::Stream& stream, bool& close) { process_request(stream, false, close, nullptr); }
};

// What a client is told of a request refused before it was read whole.
const char* refusalText(int status) {
  switch (status) {
    case 401: return "访问令牌无效";
    case 413: return "请求内容过大";
    case 503: return "服务器繁忙，请稍后再试";
    default: return "请求格式错误";
  }
}

// Reasons of refusals before a body that the answer tells apart.
constexpr const char* kUnknownAction = "unknown action";
constexpr const char* kNoSession = "no live session";

// The object store's error code for a PUT refused before it was read whole: the store's own refusals
// give it as their reason (a word; the reader's reasons are a few).
std::string storageCode(int status, const char* reason) {
  if (std::strchr(reason, ' ') == nullptr && *reason) return reason;
  switch (status) {
    case 413: return "EntityTooLarge";
    case 503: return "SlowDown";
    default: return "InvalidRequest";
  }
}

std::string storageError(const std::string& code) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code></Error>";
}

// A request's line and headers as RequestReader hands them on, read for the checks before its body.
class HeadView final {
 public:
  explicit HeadView(std::string_view head) : head_(head) {
    const std::size_t lineEnd = head_.find("\r\n");
    const std::string_view line = head_.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    method_ = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::size_t query = target.find('?');
    path_ = httplib::detail::decode_url(std::string(target.substr(0, query)), false);
    if (query != std::string_view::npos) httplib::detail::parse_query_text(std::string(target.substr(query + 1)), params_);
  }
  std::string_view method() const { return method_; }
  const std::string& path() const { return path_; }
  std::string param(const std::string& name) const {
    const auto it = params_.find(name);
    return it == params_.end() ? std::string() : it->second;
  }
  // The first header of that name, trimmed as httplib trims it.
  std::string header(std::string_view name) const {
    for (std::size_t at = head_.find("\r\n"); at != std::string_view::npos && at + 2 < head_.size();) {
      const std::size_t start = at + 2;
      at = head_.find("\r\n", start);
      const std::string_view line = head_.substr(start, at - start);
      const std::size_t colon = line.find(':');
      if (colon != name.size() || ::strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
    return {};
  }

 private:
  std::string_view head_;
  std::string_view method_;
  std::string path_;
  httplib::Params params_;
};


}  // namespace

struct AppServer::Impl {
  Options options;
  ServerSettings settings;
  std::unique_ptr<Database> db;
  std::unique_ptr<GroupCommit> writers;  // every action that writes, through db
  std::unique_ptr<Readers> readers;      // the actions that only read, side by side
  std::unique_ptr<Router> http;
  std::unique_ptr<ObjectStore> objects;
  std::unique_ptr<ImAdmin> im;
  std::unique_ptr<ImPasswordPusher> imPasswords;  // ends before the IM administration and the writers
  int port = 0;
  SSL_CTX* tls = nullptr;  // under --tls-cert
  std::unique_ptr<PasswordQueue> passwordChecks;
  std::mutex clockMutex;  // passwordChecks as the manual clock's thread tells it the time
  // What clients may store a day, as objects and as usage reports.
  std::unique_ptr<StorageBudget> objectBudget;
  std::unique_ptr<StorageBudget> usageBudget;
  std::unique_ptr<Front> front;  // made last, ended first
  std::atomic<int> objectPuts{0};
  // Wrong passwords and codes, and codes sent, per client address and for the whole server.
  std::unique_ptr<SignInGate> signIns;

  // A sign-in or code request from a known device of the account it names: one read, only with a key.
  bool fromKnownDevice(const ActionRequest& request) {
    if (!SignInGate::concerns(request.action) || !request.body.contains("device_key")) return false;
    try {
      Readers::Use reader(*readers);
      return knownDeviceRequest(reader.db(), request.action, request.body);
    } catch (const DatabaseError&) {
      return false;
    }
  }

  void handlePut(const httplib::Request& in, httplib::Response& out) {
    const ObjectStore::Result result = objects->put({in.matches[1], in.matches[2], in.get_header_value("Authorization"),
                                                     in.get_header_value("Date"), in.get_header_value("Content-Type"),
                                                     in.get_header_value("Content-MD5"), in.body, in.remote_addr});
    if (!options.stallObjectPut.empty() && ++objectPuts == std::stoi(options.stallObjectPut)) {
      stallForever("stalled after storing: /" + std::string(in.matches[1]) + "/" + std::string(in.matches[2]));
    }
    out.status = result.status;
    if (*result.error) out.set_content(storageError(result.error), "application/xml");
    logLine("PUT /" + std::string(in.matches[1]) + "/" + std::string(in.matches[2]) + " " +
            std::to_string(out.status));
  }

  void handleAction(const httplib::Request& in, httplib::Response& out) {
    const auto started = std::chrono::steady_clock::now();
    const std::string action = in.matches[1];
    int code = 0;
    const ActionRequest request =
        parseActionRequest(action, in.get_param_value("access_token"), in.body, settings.secrets);
    const auto& table = actionTable();
    const auto handler = table.find(request.action);
    if (request.fault == ActionRequest::Fault::BadToken) {
      reply(out, 401, failure(refusalText(401)));
    } else if (request.fault != ActionRequest::Fault::None) {
      reply(out, 400, failure("请求内容无法解析"));
    } else if (handler == table.end()) {
      reply(out, 404, failure("未知的接口：" + request.action));
    } else if (const auto ran = runAction(request, handler->second, in, out)) {
      code = *ran;
    } else {
      return;  // parked until its password check is done: answered and logged then
    }
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    // The server's own share of a round trip, apart from the network and the client.
    char duration[48];
    std::snprintf(duration, sizeof duration, "handle;dur=%lld.%03lld", static_cast<long long>(micros / 1000),
                  static_cast<long long>(micros % 1000));
    out.set_header("Server-Timing", duration);
    logOnceAnswered(in.method + " /api/bmr/" + action + " " + std::to_string(out.status) + " code=" +
                    std::to_string(code) + " " + std::to_string(micros) + "us");
  }

  // Actions that only read: they run side by side, each worker on its own connection in WAL mode,
  // outside the write lock. One that writes after all (a first use, a session to renew) finds its
  // connection read-only and runs again as a writer. Those that speak to the IM server stay writers.
  static bool readsOnly(const std::string& action) {
    if (action == "get-captcha" || action == "get-all-discussions" || action == "get-discussion-group-info") {
      return false;
    }
    return action.rfind("get-", 0) == 0 || action == "search-contact" || action == "voice-search" || action == "upgrade";
  }

  // The read path; nullopt when the action must run as a writer.
  std::optional<int> tryReading(const ActionRequest& request, const ActionHandler& handler, const std::string& token,
                                const std::string& address, std::int64_t now, httplib::Response& out) {
    try {
      Readers::Use reader(*readers);
      Database& db = reader.db();
      ActionContext context{db, settings, request.body, now, im.get()};
      context.clientAddress = address;
      context.session = reader.sessions().find(db, token, now);
      admitCaller(request.action, context);
      if (context.session && needsRenewal(*context.session, now)) return std::nullopt;
      const Json envelope = handler(context);
      reply(out, 200, envelope);
      return envelope["data"].value("code", 0);
    } catch (const NotSignedIn& error) {
      reply(out, 200, request.action == "get-user-info" ? answer(-1, error.what()) : failure(error.what()));
      return 0;
    } catch (const BadInput& error) {
      reply(out, 200, failure(error.what()));
      return 0;
    } catch (const DatabaseError&) {
      return std::nullopt;
    }
  }

  // Before a body is read: whether it will be taken at all. An object needs its signature, an action
  // the access token, a name the server knows and, but for the open ones, a live session.
  Front::Admission admit(const RequestReader& request) {
    const HeadView head(request.head());
    if (head.method() == "PUT") {
      static const std::regex objectPath(R"(/([^/]+)/(.+))");
      std::smatch parts;
      if (!std::regex_match(head.path(), parts, objectPath)) return {};
      const ObjectStore::Result checked = objects->check({parts[1], parts[2], head.header("Authorization"),
                                                          head.header("Date"), head.header("Content-Type"),
                                                          head.header("Content-MD5"), {}});
      return {*checked.error ? checked.status : 0, checked.error};
    }
    const std::string prefix = "/api/bmr/";
    if (head.path().rfind(prefix, 0) != 0) return {};
    const std::string action = head.path().substr(prefix.size());
    if (parseActionRequest(action, head.param("access_token"), {}, settings.secrets).fault ==
        ActionRequest::Fault::BadToken) {
      return {401, "bad access token"};
    }
    if (!actionTable().count(action)) return {404, kUnknownAction};
    // A small body costs less to hold than a look for its session (a read transaction, after a
    // commit a new one): that is the action's own to make.
    const std::string length = head.header("Content-Length");
    if (isOpenAction(action) || (!length.empty() && std::stoull(length) <= kSmallBody)) return {};
    const std::string token = sessionTokenIn(head.header("Cookie"));
    const auto now = serverNow();
    Readers::Use reader(*readers);
    // Answered as the action would answer it: without a session, or with one still at a step of its
    // sign-in that this action is not (admitCaller).
    const auto session = reader.sessions().find(reader.db(), token, now);
    if (!session || !stepAllows(session->step, action)) return {200, kNoSession};
    return {.signedIn = true};
  }

  // What a request refused before it was read whole is answered.
  static void answerRefusal(const httplib::Request& in, httplib::Response& out, int status, const char* reason) {
    const std::string prefix = "/api/bmr/";
    if (in.path.rfind(prefix, 0) == 0) {
      const std::string action = in.path.substr(prefix.size());
      if (reason == kNoSession) {
        reply(out, status, action == "get-user-info" ? answer(-1, kSignInEnded) : failure(kSignInEnded));
      } else if (reason == kUnknownAction) {
        reply(out, status, failure("未知的接口：" + action));
      } else {
        reply(out, status, failure(refusalText(status)));
      }
    } else if (in.method == "PUT") {
      out.status = status;
      out.set_content(storageError(storageCode(status, reason)), "application/xml");
    } else {
      out.status = status;
    }
    // The one coding a body may have here.
    if (status == 415) out.set_header("Accept-Encoding", "identity");
    out.set_header("Connection", "close");
  }

  // A password check's outcome, carried to the request served again.
  struct CheckedPasswords {
    bool inTime = false;
    PreparedPasswords passwords;
  };

  // Whose password a request checks, for the queue's turns: the account a sign-in names, or the
  // session the other checks are made for.
  static std::string passwordAccount(const std::string& action, const Json& fields, const std::string& token) {
    if (action != "login") return "session " + token;
    const std::string type = fields.value("login_type", Json(-1)).dump();
    return "login " + type + " " + (type == "2" ? fields.value("tenant_code", "") + "/" : "") +
           fields.value("user_code", "");
  }

  // nullopt: parked until the request's password work is done, and then served again.
  std::optional<int> runAction(const ActionRequest& request, const ActionHandler& handler, const httplib::Request& in,
                               httplib::Response& out) {
    const auto now = serverNow();
    const std::string address = in.remote_addr;
    const bool knownDevice = fromKnownDevice(request);
    if (const auto refused = signIns->refusal(request.action, address, knownDevice, now)) {
      reply(out, 200, *refused);
      return (*refused)["data"].value("code", 0);
    }
    const std::string token = sessionTokenIn(in.get_header_value("Cookie"));
    if (readsOnly(request.action)) {
      if (const auto code = tryReading(request, handler, token, address, now, out)) return *code;
    }
    // Hashing takes tens of milliseconds and 16 MiB: done on the password queue's threads before the
    // writers' turn, the request parked meanwhile, so other requests keep their workers.
    PreparedPasswords passwords;
    if (auto work = passwordWork(request.action, request.body)) {
      const auto carried = std::static_pointer_cast<CheckedPasswords>(Front::carried());
      if (!carried) {
        const std::string account = passwordAccount(request.action, *work, token);
        const std::shared_ptr<Front::Parked> parked = Front::park();
        const bool queued = passwordChecks->submit(
            address, account,
            [this, parked, action = request.action, fields = std::move(*work), token, now](bool inTime) {
              auto checked = std::make_shared<CheckedPasswords>();
              checked->inTime = inTime;
              try {
                if (inTime) {
                  Readers::Use reader(*readers);
                  checked->passwords = preparePasswords(action, fields, reader.db(), token, now);
                }
              } catch (const std::exception& error) {
                logLine("a password check failed: " + std::string(error.what()));
              }
              parked->resume(std::move(checked));
            },
            knownDevice);  // a device that proved itself with its key goes in the first lane
        if (queued) return std::nullopt;
        Front::unpark();
        reply(out, 503, failure(refusalText(503)));
        return 0;
      }
      if (!carried->inTime) {
        // Its turn came past the deadline: refused unchecked, as when it came.
        reply(out, 503, failure(refusalText(503)));
        return 0;
      }
      passwords = carried->passwords;
    }
    Json envelope;
    bool sessionEnded = false;
    bool imPasswordReplaced = false;
    std::string issuedToken;
    std::int64_t expiresAt = 0;
    try {
      writers->run([&](Database& db) {
        ActionContext context{db, settings, request.body, now, im.get()};
        context.clientAddress = address;
        context.passwords = &passwords;
        context.session = findSession(db, token, now);
        admitCaller(request.action, context);
        if (context.session && renewSession(db, *context.session, now)) context.issuedToken = context.session->token;
        envelope = handler(context);
        if (request.action == options.stallBeforeCommit) stallForever("stalled before commit: " + request.action);
        sessionEnded = context.sessionEnded;
        imPasswordReplaced = context.imPasswordReplaced;
        issuedToken = context.issuedToken;
        expiresAt = context.session ? context.session->expiresAt : 0;
      });
    } catch (const NotSignedIn& error) {
      // The refresh of the user record signs the client out on -1; every other screen shows the text.
      reply(out, 200, request.action == "get-user-info" ? answer(-1, error.what()) : failure(error.what()));
      return 0;
    } catch (const BadInput& error) {
      reply(out, 200, failure(error.what()));
      return 0;
    } catch (const std::exception& error) {
      logLine("action " + request.action + " failed: " + error.what());
      reply(out, 500, failure("服务器内部错误，请稍后再试"));
      return 0;
    }
    // Committed: only now is the client told, and the IM server given a replaced IM password (the
    // answer does not wait for it).
    if (imPasswordReplaced && imPasswords) imPasswords->wake();
    const bool secure = !options.tlsCert.empty();
    if (sessionEnded) {
      out.set_header("Set-Cookie", sessionCookie("", 0, now, secure));
    } else if (!issuedToken.empty() && expiresAt != 0) {
      out.set_header("Set-Cookie", sessionCookie(issuedToken, expiresAt, now, secure));
    }
    reply(out, 200, envelope);
    const int code = envelope["data"].value("code", 0);
    signIns->answered(request.action, code, address, knownDevice, now);
    return code;
  }

  [[noreturn]] static void stallForever(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) never.wait(lock);
  }
};

AppServer::AppServer(const Options& options) : impl_(std::make_unique<Impl>()) {
  // A request's buffers past 128 KiB are mapped for it and unmapped when it is done. glibc would
  // otherwise raise that threshold after the first such buffer is freed, and keep later ones, up to
  // 32 MiB each, in its arenas: a connection idle after a 16 MiB upload held 16 MiB.
  ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
  impl_->options = options;
  rotateLogPast(static_cast<std::uint64_t>(options.logMaxKiB) << 10);
  setClockOffset(std::int64_t{options.clockOffsetDays} * 86400);
  const Json deployment = readJsonFile(options.deploymentFile);
  impl_->settings.secrets = {required(deployment, "app_key_text"), required(deployment, "hmac_key"),
                             required(deployment, "client_id"), required(deployment, "stamp")};
  impl_->settings.fixedSmsCode = options.fixedSmsCode;
  impl_->signIns = std::make_unique<SignInGate>(options.signInLimit);

  // Every check that can refuse the options comes before anything is written.
  if (!options.tlsCert.empty()) impl_->tls = tlsContext(options);
  impl_->http = std::make_unique<Router>();

  if (options.imPort != 0) {
    const std::string password = firstLineOf(options.imAdminPasswordFile, "the IM administrator's password");
    impl_->settings.im = {options.imHost, options.imPort, options.imDomain, options.imMucDomain, options.imAdmin, password};
  }

  std::error_code error;
  fs::create_directories(options.dataDir, error);
  if (error) throw std::runtime_error("cannot create the data folder " + options.dataDir + ": " + error.message());
  impl_->db = std::make_unique<Database>(Database::pathIn(options.dataDir));
  impl_->settings.keepUsageDays = options.keepUsageDays;
  deleteUsageReportsBefore(*impl_->db, serverNow() - std::int64_t{options.keepUsageDays} * 86400);
  const auto budget = [&](std::uint64_t perAddress) {
    return std::make_unique<StorageBudget>(StorageBudget::Settings{
        options.dataDir, static_cast<std::uint64_t>(options.diskReserveMiB) << 20, perAddress, perAddress * 16});
  };
  impl_->objectBudget = budget(static_cast<std::uint64_t>(options.objectMiBPerDay) << 20);
  impl_->usageBudget = budget(static_cast<std::uint64_t>(options.usageKiBPerDay) << 10);
  impl_->settings.usage = impl_->usageBudget.get();
  impl_->settings.codeKey = loadOrMakeKey((fs::path(options.dataDir) / "code-secret").string(), "the SMS code key file");

  const std::string objectsDir = (fs::path(options.dataDir) / "objects").string();
  fs::create_directories(objectsDir, error);
  impl_->objects = std::make_unique<ObjectStore>(deployment, objectsDir);
  impl_->objects->limitTo(impl_->objectBudget.get());

  auto& http = *impl_->http;
  // Clients are told how long a kept connection waits for its next request (`Front`).
  const std::chrono::milliseconds headDeadline(options.readDeadlineMs);
  http.set_keep_alive_timeout(std::max<time_t>(1, headDeadline.count() / 2000));
  http.set_keep_alive_max_count(1000);
  // A request the front refused before reading it whole is answered here, so that it is logged and an
  // action's client reads the failure envelope; the connection then ends.
  http.set_pre_routing_handler([](const httplib::Request& in, httplib::Response& out) {
    const int status = Front::refusal();
    if (status == 0) return httplib::Server::HandlerResponse::Unhandled;
    Impl::answerRefusal(in, out, status, Front::refusalReason());
    logOnceAnswered(in.method + " " + in.path + " " + std::to_string(status) + " refused: " + Front::refusalReason());
    return httplib::Server::HandlerResponse::Handled;
  });
  const auto action = [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    impl->handleAction(in, out);
  };
  http.Post(R"(/api/bmr/([^/]+))", action);
  http.Get(R"(/api/bmr/([^/]+))", action);
  // The tenant host's pages: help, download and the light apps, with the bridge script for them.
  if (fs::is_directory(options.pagesDir)) http.set_mount_point("/", options.pagesDir);
  // The client's feedback address has no extension; it is a page all the same.
  http.set_file_request_handler([](const httplib::Request& in, httplib::Response& out) {
    if (in.path != "/feedback/feedback/feedback") return;
    out.headers.erase("Content-Type");
    out.set_header("Content-Type", "text/html; charset=utf-8");
  });
  http.Get(R"(/objects/(.+))", [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    serveObject(impl->objects->root(), in, out);
  });
  http.Put(R"(/([^/]+)/(.+))", [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    impl->handlePut(in, out);
  });
  const std::string bridgeScripts = std::string(CHENGFAN_RESOURCES_DIR) + "/www";
  if (fs::is_directory(bridgeScripts)) http.set_mount_point("/www", bridgeScripts);
  http.Get("/api/sso/open", [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    serveMessagePage(*impl->readers, impl->settings, in.get_param_value("sn"), out);
  });
  http.Get(R"(/avatars/(u[0-9]+)\.svg)", [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    serveAvatar(*impl->readers, in.matches[1], out);
  });
  http.Get(R"(/avatars/(u[0-9]+)/([0-9]{1,9})\.jpg)", [impl = impl_.get()](const httplib::Request& in, httplib::Response& out) {
    serveStoredAvatar(*impl->readers, in.matches[1], in.matches[2], out);
  });
  http.set_exception_handler([](const httplib::Request& in, httplib::Response& out, std::exception_ptr) {
    logLine("request " + in.path + " failed");
    reply(out, 500, failure("服务器内部错误，请稍后再试"));
  });

  const int listening = listenOn(options.host, options.port);
  impl_->port = portOf(listening);
  Front::Settings front;
  front.workers = options.workers;
  front.head = headDeadline;
  front.firstByte = headDeadline / 2;
  front.body = headDeadline * 6;
  front.write = headDeadline;
  front.perAddress = options.connectionsPerAddress;
  front.held = static_cast<std::size_t>(options.heldMiB) << 20;
  front.heldPerAddress = front.held / 4;
  front.admit = [impl = impl_.get()](const RequestReader& request) { return impl->admit(request); };
  front.clockInput = options.manualClock ? STDIN_FILENO : -1;
  front.clockMoved = [impl = impl_.get()](std::int64_t nanos) {
    setManualClockAdvance(nanos);
    {
      std::lock_guard<std::mutex> lock(impl->clockMutex);
      if (impl->passwordChecks) impl->passwordChecks->clockMoved();
    }
    // Said on standard output, for whoever moves the clock to wait for.
    std::printf("clock moved to %lld ms\n", static_cast<long long>(nanos / 1'000'000));
    std::fflush(stdout);
  };
  // Objects are the only bodies put; every other request carries at most an action's body.
  front.downloadsPerAddress = options.downloadsPerAddress;
  front.smallBody = kSmallBody;
  front.limits.body = bodyLimit;
  impl_->front = std::make_unique<Front>(listening, impl_->tls, front, [router = impl_->http.get()](
                                                                           httplib::Stream& stream, bool& close) {
    router->serve(stream, close);
  });
  impl_->settings.publicUrl = options.publicUrl.empty() ? std::string(options.tlsCert.empty() ? "http" : "https") +
                                                              "://" + options.host + ":" + std::to_string(impl_->port)
                                                        : options.publicUrl;
  if (options.seed == "demo") {
    if (seedDemo(*impl_->db, options.dataDir)) {
      logLine("seeded the demo tenant");
    }
    forgetChangedDemoPassword(*impl_->db, options.dataDir);
    logLine(demoSignInText(options.dataDir));
  }
  if (options.imPort != 0) {
    ImServerSettings& im = impl_->settings.im;
    impl_->settings.imSecret =
        loadImSecret(options.imSecretFile.empty() ? (fs::path(options.dataDir) / "im-secret").string() : options.imSecretFile);
    impl_->im = std::make_unique<ImAdmin>(im);
    try {
      // A wrong address or administrator shows at start, not at a user's first group.
      impl_->im->check();
      const int accounts = provisionImAccounts(*impl_->db, *impl_->im, impl_->settings.imSecret);
      logLine("IM accounts provisioned on " + im.domain + ": " + std::to_string(accounts));
    } catch (const ImError& error) {
      throw std::runtime_error(std::string("IM server: ") + error.what());
    }
  }
  // Last: the start's own writes above still sync in their commits.
  impl_->writers = std::make_unique<GroupCommit>(*impl_->db);
  impl_->readers = std::make_unique<Readers>(Database::pathIn(options.dataDir), kReaderIdle);
  if (impl_->im) {
    impl_->imPasswords = std::make_unique<ImPasswordPusher>(
        *impl_->im, impl_->settings.imSecret,
        [writers = impl_->writers.get()](const std::function<void(Database&)>& work) { writers->run(work); });
  }
  PasswordQueue::Settings checks = PasswordQueue::forThisMachine();
  if (options.passwordThreads > 0) checks.threads = options.passwordThreads;
  checks.deadline = std::chrono::milliseconds(options.passwordWaitMs);
  if (options.passwordCheckMs > 0) {
    checks.checkCost = std::chrono::milliseconds(options.passwordCheckMs);
    checks.measured = false;
    checks.manualClock = options.manualClock;
    checks.clock = manualClockAdvance;
  }
  {
    std::lock_guard<std::mutex> lock(impl_->clockMutex);
    impl_->passwordChecks = std::make_unique<PasswordQueue>(checks);
  }
  if (!options.clientDeploymentOut.empty()) {
    std::ofstream out(options.clientDeploymentOut, std::ios::trunc);
    out << clientDeploymentFor(options.deploymentFile, impl_->settings.publicUrl, impl_->settings.im);
    if (!out) throw std::runtime_error("cannot write " + options.clientDeploymentOut);
  }
}

AppServer::~AppServer() {
  impl_->front->stop();
  // Before the front: a check still running resumes its request there.
  {
    std::lock_guard<std::mutex> lock(impl_->clockMutex);
    impl_->passwordChecks.reset();
  }
  impl_->front.reset();
  SSL_CTX_free(impl_->tls);
}

int AppServer::port() const { return impl_->port; }

std::string AppServer::publicUrl() const { return impl_->settings.publicUrl; }

int AppServer::run() {
  impl_->front->start();
  // Said once the workers wait: a SIGTERM sent by whoever waited for the line then ends the server.
  std::printf("chengfan-server listening on %s\n", impl_->settings.publicUrl.c_str());
  std::fflush(stdout);
  logLine("listening on " + impl_->options.host + ":" + std::to_string(impl_->port) + ", data in " + impl_->options.dataDir);
  impl_->front->join();
  return 0;
}

void AppServer::stop() { impl_->front->stop(); }

}  // namespace cfserver
