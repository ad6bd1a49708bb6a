#include "server/Database.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace cfserver {

namespace {

// Each entry moves the schema one version on; entries are never edited once released.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE tenants (
  id INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL UNIQUE,
  code TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL,
  logo_url TEXT NOT NULL DEFAULT '',
  page_code TEXT NOT NULL DEFAULT '200100',
  address_enable INTEGER NOT NULL DEFAULT 1,
  forced_protected INTEGER NOT NULL DEFAULT 0,
  forced_gesture INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE departments (
  id INTEGER PRIMARY KEY,
  tenant INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  parent INTEGER REFERENCES departments(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sort INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  bmr_user_id TEXT NOT NULL UNIQUE,
  tenant INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  department INTEGER REFERENCES departments(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  sex INTEGER NOT NULL DEFAULT -1,
  avatar TEXT NOT NULL DEFAULT '',
  phone TEXT UNIQUE,
  erp_user_code TEXT,
  password_hash TEXT,
  protected INTEGER NOT NULL DEFAULT 0,
  gesture_enable INTEGER NOT NULL DEFAULT 0,
  gesture_password TEXT NOT NULL DEFAULT '',
  gesture_time_interval INTEGER NOT NULL DEFAULT 30,
  tab_index INTEGER NOT NULL DEFAULT 0,
  page_code TEXT,
  im_user_id TEXT NOT NULL DEFAULT '',
  failed_passwords INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0,
  UNIQUE (tenant, erp_user_code)
);
CREATE TABLE devices (
  id INTEGER PRIMARY KEY,
  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  device_name TEXT NOT NULL DEFAULT '',
  os_version TEXT NOT NULL DEFAULT '',
  device_token TEXT NOT NULL DEFAULT '',
  often INTEGER NOT NULL DEFAULT 0,
  signed_in INTEGER NOT NULL DEFAULT 0,
  last_login INTEGER NOT NULL DEFAULT 0,
  UNIQUE (user, device_id)
);
CREATE TABLE sms_codes (
  phone TEXT PRIMARY KEY,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  day TEXT NOT NULL,
  sent_today INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE apps (
  id INTEGER PRIMARY KEY,
  tenant INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  app_code TEXT NOT NULL,
  name TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL DEFAULT '',
  app_type INTEGER NOT NULL DEFAULT 0,
  category TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0,
  UNIQUE (tenant, app_code)
);
CREATE TABLE often_used (
  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  app INTEGER NOT NULL REFERENCES apps(id) ON DELETE CASCADE,
  sort INTEGER NOT NULL,
  PRIMARY KEY (user, app)
);
CREATE TABLE user_settings (
  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (user, name)
);
CREATE TABLE events (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  user TEXT NOT NULL DEFAULT '',
  payload TEXT NOT NULL,
  received_at INTEGER NOT NULL
);
)sql",
    // Discussion groups: the IM room made for each, and the record the client keeps on it.
    R"sql(
CREATE TABLE discussion_groups (
  id INTEGER PRIMARY KEY,
  group_id TEXT NOT NULL UNIQUE,
  tenant INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  owner TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  max_users INTEGER NOT NULL,
  business_id TEXT NOT NULL DEFAULT '',
  record TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL
);
CREATE INDEX discussion_groups_business ON discussion_groups (tenant, business_id);
CREATE TABLE discussion_members (
  discussion INTEGER NOT NULL REFERENCES discussion_groups(id) ON DELETE CASCADE,
  im_user_id TEXT NOT NULL,
  sort INTEGER NOT NULL,
  PRIMARY KEY (discussion, im_user_id)
);
CREATE INDEX discussion_members_user ON discussion_members (im_user_id);
-- Which IM server and key the user's IM account was last provisioned for.
ALTER TABLE users ADD COLUMN im_provisioned TEXT NOT NULL DEFAULT '';
)sql",
    // The directory: job titles and mail addresses, and the people each user keeps as recent
    // contacts (type 1) or friends (type 2).
    R"sql(
ALTER TABLE users ADD COLUMN post TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN email TEXT NOT NULL DEFAULT '';
CREATE TABLE favorites (
  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  person INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  type INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user, person, type)
);
CREATE INDEX departments_parent ON departments (tenant, parent);
CREATE INDEX users_department ON users (department);
)sql",
    // The avatars users set on their own profile.
    R"sql(
CREATE TABLE user_avatars (
  user INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  version INTEGER NOT NULL,
  jpeg TEXT NOT NULL
);
)sql",
    // What the operator publishes to every client: a newer build, start-up pictures, an activity.
    R"sql(
CREATE TABLE announcements (
  name TEXT PRIMARY KEY,
  body TEXT NOT NULL
);
)sql",
    // Sign-in sessions (the token's hash) and wrong sign-ins counted per account and client address.
    R"sql(
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  proven_at INTEGER NOT NULL
);
CREATE INDEX sessions_user_device ON sessions (user, device_id);
CREATE TABLE sign_in_failures (
  user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  failures INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (user, address)
);
)sql",
    // A sign-in that waits for its device to be confirmed or a phone to be bound (`step`); SMS codes
    // kept per phone and asking address, so nobody elsewhere can replace, spoil or use up the
    // owner's; wrong passwords counted per account from every address together.
    R"sql(
ALTER TABLE sessions ADD COLUMN step INTEGER NOT NULL DEFAULT 0;
DROP TABLE sms_codes;
CREATE TABLE sms_codes (
  phone TEXT NOT NULL,
  address TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  window_start INTEGER NOT NULL,
  sent_in_window INTEGER NOT NULL,
  PRIMARY KEY (phone, address)
);
CREATE INDEX sms_codes_window ON sms_codes (window_start);
CREATE TABLE account_guesses (
  user INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  window_start INTEGER NOT NULL,
  wrong INTEGER NOT NULL
);
)sql",
    // Each user's IM password, random and sealed under the server's IM key (never in the clear), and
    // whether the IM server still has to be given it.
    R"sql(
CREATE TABLE im_passwords (
  user INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  sealed TEXT NOT NULL,
  pending INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX im_passwords_pending ON im_passwords (pending) WHERE pending <> 0;
)sql",
    // Usage reports age out: found by when they came.
    R"sql(
CREATE INDEX events_kind_received ON events (kind, received_at);
)sql",
    // A confirmed device proves itself by a key (`key_hash`, its digest; devices from before have
    // none and confirm again); a sign-in waiting for its step keeps the device's own description
    // in its session until the step is done; wrong codes and codes sent counted per phone from
    // every address together.
    R"sql(
ALTER TABLE devices ADD COLUMN key_hash TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN device_name TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN os_version TEXT NOT NULL DEFAULT '';
ALTER TABLE sessions ADD COLUMN device_token TEXT NOT NULL DEFAULT '';
CREATE TABLE phone_codes (
  phone TEXT PRIMARY KEY,
  window_start INTEGER NOT NULL,
  wrong INTEGER NOT NULL DEFAULT 0,
  sent INTEGER NOT NULL DEFAULT 0
);
)sql",
};

// More distinct statements than the server has: a connection given made-up SQL stays bounded.
constexpr std::size_t kKeptStatements = 512;

// Resets a kept statement after its use, whatever happened, so it holds no read lock.
struct StatementReset {
  sqlite3_stmt* statement;
  ~StatementReset() {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
};

}  // namespace

std::int64_t Row::integer(std::size_t column) const {
  const SqlValue& value = values_.at(column);
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (const auto* real = std::get_if<double>(&value)) return static_cast<std::int64_t>(*real);
  if (const auto* text = std::get_if<std::string>(&value)) return std::stoll("0" + *text);
  return 0;
}

std::string Row::text(std::size_t column) const {
  const SqlValue& value = values_.at(column);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&value)) return std::to_string(*real);
  return {};
}

Database::Database(const std::string& path) {
  // SQLite's allocation counters take one process-wide lock on every allocation of every connection;
  // nothing reads them. Refused (harmlessly) once SQLite is in use.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  // A connection serves one thread at a time (its kept statements are not shared either): no lock
  // is taken on each call into SQLite.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("cannot open " + path + ": " + message);
  }
  sqlite3_busy_timeout(db_, 5000);
  try {
    execute("PRAGMA journal_mode = WAL");
    // A committed answer survives a killed process; WAL with NORMAL would only lose it on power loss.
    execute("PRAGMA synchronous = FULL");
    execute("PRAGMA foreign_keys = ON");
    migrate();
  } catch (...) {
    // A refused file is not left open: no destructor runs for a constructor that throws.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Database::~Database() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

std::string Database::pathIn(const std::string& dataDir) {
  return (std::filesystem::path(dataDir) / "chengfan.db").string();
}

int Database::schemaVersion() { return static_cast<int>(std::size(kMigrations)); }

void Database::migrate() {
  const auto current = queryOne("PRAGMA user_version");
  const int version = current ? static_cast<int>(current->integer(0)) : 0;
  if (version > schemaVersion()) {
    throw DatabaseError("the data folder was written by a newer server (schema " + std::to_string(version) + ")");
  }
  for (int next = version; next < schemaVersion(); ++next) {
    Transaction transaction(*this);
    char* error = nullptr;
    if (sqlite3_exec(db_, kMigrations[next], nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "unknown error";
      sqlite3_free(error);
      throw DatabaseError("schema migration " + std::to_string(next + 1) + " failed: " + message);
    }
    execute("PRAGMA user_version = " + std::to_string(next + 1));
    transaction.commit();
  }
}

sqlite3_stmt* Database::prepared(std::string_view sql) {
  if (const auto kept = statements_.find(sql); kept != statements_.end()) return kept->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    throw DatabaseError(std::string("prepare failed: ") + sqlite3_errmsg(db_));
  }
  if (!statement) throw DatabaseError("prepare failed: no statement in \"" + std::string(sql) + "\"");
  if (statements_.size() >= kKeptStatements) {
    for (auto& [text, old] : statements_) sqlite3_finalize(old);
    statements_.clear();
  }
  statements_.emplace(sql, statement);
  return statement;
}

void Database::execute(std::string_view sql, const std::vector<SqlValue>& parameters) {
  query(sql, parameters);
}

std::vector<Row> Database::query(std::string_view sql, const std::vector<SqlValue>& parameters) {
  sqlite3_stmt* const raw = prepared(sql);
  const StatementReset reset{raw};
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const SqlValue& value = parameters[i];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
      rc = sqlite3_bind_null(raw, index);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(raw, index, *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(raw, index, *real);
    } else {
      const auto& text = std::get<std::string>(value);
      rc = sqlite3_bind_text(raw, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) throw DatabaseError(std::string("bind failed: ") + sqlite3_errmsg(db_));
  }
  std::vector<Row> rows;
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw DatabaseError(std::string("step failed: ") + sqlite3_errmsg(db_));
    const int columns = sqlite3_column_count(raw);
    std::vector<SqlValue> values;
    values.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER:
          values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(raw, c)));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(raw, c));
          break;
        case SQLITE_NULL:
          values.emplace_back(nullptr);
          break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
          values.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, c))));
        }
      }
    }
    rows.emplace_back(std::move(values));
  }
  return rows;
}

std::optional<Row> Database::queryOne(std::string_view sql, const std::vector<SqlValue>& parameters) {
  auto rows = query(sql, parameters);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

int deleteUsageReportsBefore(Database& db, std::int64_t before) {
  db.execute("DELETE FROM events WHERE kind IN ('pv', 'events') AND received_at < ?", {before});
  return db.changes();
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

Database::Transaction::Transaction(Database& database) : database_(database) {
  database_.execute("BEGIN IMMEDIATE");
}

void Database::readOnly() { execute("PRAGMA query_only = 1"); }

std::optional<Database::CommitMark> Database::commitMark() {
  if (!walIndex_) {
    // Only where the connection itself has the WAL index mapped: asking SQLite's file for it then
    // hands back that mapping, which lives as long as the connection.
    if (sqlite3_txn_state(db_, "main") < SQLITE_TXN_READ || queryOne("PRAGMA journal_mode")->text(0) != "wal") {
      return std::nullopt;
    }
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
        file->pMethods->iVersion < 2 || !file->pMethods->xShmMap) {
      return std::nullopt;
    }
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region) return std::nullopt;
    walIndex_ = static_cast<const volatile std::uint32_t*>(region);
  }
  // The header's first copy, which a commit writes last: its counter of transactions, the WAL's
  // last frame, salts and checksum all move with every commit and every restart of the WAL.
  CommitMark mark;
  for (std::size_t i = 0; i < mark.size(); ++i) mark[i] = walIndex_[i];
  return mark;
}

bool Database::inAutocommit() const { return sqlite3_get_autocommit(db_) != 0; }

std::string Database::filePath() const {
  const char* path = sqlite3_db_filename(db_, "main");
  return path ? path : "";
}

Database::Transaction::~Transaction() {
  if (!done_) sqlite3_exec(database_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit() {
  database_.execute("COMMIT");
  done_ = true;
}

}  // namespace cfserver
