#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

// The server's one SQLite file: WAL journal, foreign keys on, schema created and migrated on open.
// Every value reaches SQL as a bound parameter.
namespace cfserver {

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class Row {
 public:
  explicit Row(std::vector<SqlValue> values) : values_(std::move(values)) {}
  bool isNull(std::size_t column) const { return std::holds_alternative<std::nullptr_t>(values_.at(column)); }
  std::int64_t integer(std::size_t column) const;
  std::string text(std::size_t column) const;  // "" for null

 private:
  std::vector<SqlValue> values_;
};

class Database final {
 public:
  // Opens or creates the file and brings its schema to the current version.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  static int schemaVersion();
  // The database file of a data folder.
  static std::string pathIn(const std::string& dataDir);

  // Statements are prepared once per connection and kept: the server asks the same few again and
  // again. A connection is used by one thread at a time.
  void execute(std::string_view sql, const std::vector<SqlValue>& parameters = {});
  std::vector<Row> query(std::string_view sql, const std::vector<SqlValue>& parameters = {});
  std::optional<Row> queryOne(std::string_view sql, const std::vector<SqlValue>& parameters = {});
  std::int64_t lastInsertId() const;
  int changes() const;

  // Refuses every write from now on (a reader's connection): a write fails with DatabaseError.
  void readOnly();
  // No transaction is open: none was begun, or SQLite undid a whole one after a fault.
  bool inAutocommit() const;
  // The database file's path as SQLite opened it.
  std::string filePath() const;

  // What the WAL index says of the last commit, read from SQLite's shared memory without a lock:
  // two equal marks mean no connection of any process committed between the two reads. Known once
  // the connection has been asked inside a read transaction in WAL mode; nullopt before, or in
  // another journal mode.
  using CommitMark = std::array<std::uint32_t, 12>;
  std::optional<CommitMark> commitMark();

  // One write transaction, rolled back unless committed.
  class Transaction final {
   public:
    explicit Transaction(Database& database);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

   private:
    Database& database_;
    bool done_ = false;
  };

 private:
  void migrate();
  sqlite3_stmt* prepared(std::string_view sql);
  // Looked up by the caller's text as it is: no string is made per statement run.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  sqlite3* db_ = nullptr;
  const volatile std::uint32_t* walIndex_ = nullptr;  // the WAL index's first header, SQLite's own mapping
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> statements_;
};

// Deletes the usage reports ("pv" and "upload-events") received before `before` (seconds since 1970);
// how many went. Feedback stays.
int deleteUsageReportsBefore(Database& db, std::int64_t before);

}  // namespace cfserver
