/*
 * Runs the settings store against real files: opening, locking, encoding of values, crash recovery
 * and the lock-free snapshot. A fixture gives each test its own HOME, so storage::Client and
 * ReadSnapshot find their file below a temporary directory. The results are then judged from
 * outside the client, by comparing raw file bytes or by listing the tables through the SQL
 * helpers. Damaged, foreign and half-written files are made by hand and put in the store's place.
 * Two tests fork, because a competing opener and a killed writer must be processes of their own.
 */
#include "storage/storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "storage/snapshot.h"
#include "tests/support/store_file.h"
#include "util/json_string.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunSql;
using testsupport::StoredRecords;

// A file that cannot be opened reads as an empty string, just like a file of zero bytes.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the content but keeps an existing file's mode. The parent directory must exist already,
// since a failed open is not reported here.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Success becomes the empty string, so a single EXPECT_EQ checks the outcome and prints the error
// text when there is one.
std::string Message(const util::Status& status) { return status ? "" : status.error().message; }

// A fresh home directory for each test, under the system's temporary one.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so tmpl holds the real path after the call.
    std::string tmpl = (fs::temp_directory_path() / "zorva-storage-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    ::setenv("HOME", home_.c_str(), 1);
    // The mode checks depend on the umask. Fixing it here makes them independent of the shell that
    // runs the tests; TearDown puts the old one back.
    old_umask_ = ::umask(022);
    // Must match the path that Client::Open derives from HOME.
    file_ = home_ + "/.config/zorva/zorva_cli.db";
  }

  void TearDown() override {
    ::umask(old_umask_);
    // With an error_code, remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // ASSERT macros work only in functions returning void, so a failed open is recorded by hand. The
  // abort follows because there is no client to return.
  storage::Client OpenOk() {
    auto client = storage::Client::Open();
    if (!client) {
      ADD_FAILURE() << client.error().message;
      std::abort();
    }
    return std::move(*client);
  }

  // A store holding `url`, closed again.
  void Seed(std::string_view url) {
    auto client = OpenOk();
    ASSERT_EQ(Message(client.SetUrl(url)), "");
    client.Close();
  }

  std::string home_;
  std::string file_;
  mode_t old_umask_ = 0;
};

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type, so
// the result compares directly with a literal such as 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Opening alone writes the version record and no settings bucket; that bucket comes with the first
// setting. A bucket that receives a record also gets a nested bucket naming its codec, which is
// why one version record makes two lines. The expected lists are in byte order: "ZORVA_CLI"
// precedes "zorva_store" because upper case sorts first, and a space sorts before the slash of a
// nested bucket.
TEST_F(StoreTest, FirstOpenCreatesTheLayoutAndFirstWriteItsBucket) {
  auto client = OpenOk();
  client.Close();
  EXPECT_EQ(ModeOf(file_), 0600);
  EXPECT_EQ(ModeOf(home_ + "/.config"), 0755);
  EXPECT_EQ(ModeOf(home_ + "/.config/zorva"), 0755);
  EXPECT_EQ(StoredRecords(file_), (std::vector<std::string>{
                               "zorva_store version=\"2.0.0\"",
                               "zorva_store/zorva_codec codec=json",
                           }));

  // Assigning to a closed client is fine: operator= calls Close first, which finds nothing left to
  // do.
  client = OpenOk();
  ASSERT_EQ(Message(client.SetUrl("http://127.0.0.1:9090")), "");
  ASSERT_EQ(Message(client.SetSecret("")), "");
  client.Close();
  EXPECT_EQ(StoredRecords(file_), (std::vector<std::string>{
                               "ZORVA_CLI ZORVA_API_SECRET=\"\"",
                               "ZORVA_CLI ZORVA_API_URL=\"http://127.0.0.1:9090\"",
                               "ZORVA_CLI/zorva_codec codec=json",
                               "zorva_store version=\"2.0.0\"",
                               "zorva_store/zorva_codec codec=json",
                           }));
}

// Under umask 077 the directories go from 0755 to 0700, while the file stays at 0600, which grants
// group and others nothing to begin with.
TEST_F(StoreTest, PermissionsFollowTheUmaskAndAnExistingFileKeepsItsMode) {
  ::umask(077);
  auto client = OpenOk();
  client.Close();
  EXPECT_EQ(ModeOf(home_ + "/.config"), 0700);
  EXPECT_EQ(ModeOf(file_), 0600);

  // Wider than the mode a new file gets, so a reopen or a write that reset the mode would show
  // below.
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  client = OpenOk();
  ASSERT_EQ(Message(client.SetUrl("x")), "");
  client.Close();
  EXPECT_EQ(ModeOf(file_), 0644);
}

TEST_F(StoreTest, ReadsAndReopeningWriteNothing) {
  OpenOk().Close();
  // Equal bytes after the reopen prove that ensureVersion left the existing version record alone
  // and that a failed read created no bucket.
  const std::string before = ReadBytes(file_);
  auto client = OpenOk();
  // Here the settings bucket itself is missing, further down just the key is. Both must give
  // NotFound, since CheckKey writes its default on that kind alone and passes other errors on.
  for (auto read : {client.GetUrl(), client.GetSecret()}) {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "not found");
    EXPECT_EQ(read.error().kind, util::ErrorKind::NotFound);
  }
  client.Close();
  EXPECT_EQ(ReadBytes(file_), before);

  Seed("http://h:1");
  const std::string seeded = ReadBytes(file_);
  client = OpenOk();
  EXPECT_EQ(client.GetUrl().value(), "http://h:1");
  EXPECT_EQ(client.GetSecret().error().message, "not found");  // the bucket exists, the key does not
  EXPECT_EQ(client.GetSecret().error().kind, util::ErrorKind::NotFound);
  client.Close();
  EXPECT_EQ(ReadBytes(file_), seeded);
}

TEST_F(StoreTest, CheckKeyWritesOnlyWhenTheRecordIsMissing) {
  // Taken from the decoder itself, so that a change in its wording does not break this test.
  const std::string not_json_error = util::UnquoteJson("not json").error().message;
  const struct {
    const char* name;
    const char* stored;  // SQL literal for the stored value; null: no record
    std::string want_error;
    bool writes;
  } cases[] = {
      {"missing", nullptr, "", true},
      {"empty text", "'\"\"'", "", false},
      {"other value", "'\"http://kept\"'", "", false},
      {"not a JSON string", "'not json'", not_json_error, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_ + "/.config");
    // Seeding creates the bucket and the record, so the missing case below deletes the record
    // while its bucket stays.
    Seed("seed");
    if (c.stored != nullptr) {
      RunSql(file_,
             std::string("UPDATE record SET value = ") + c.stored + " WHERE key = 'ZORVA_API_URL'");
    } else {
      RunSql(file_, "DELETE FROM record WHERE key = 'ZORVA_API_URL'");
    }
    // Read after the SQL edit, so a later difference can come only from the open, CheckKey or the
    // close.
    const std::string before = ReadBytes(file_);
    auto client = OpenOk();
    EXPECT_EQ(Message(client.CheckKey("ZORVA_API_URL", "http://default")), c.want_error);
    client.Close();
    if (c.writes) {
      // The changed bytes show that something was written; the reopen shows that it was the
      // default and that it reached the disk.
      EXPECT_NE(ReadBytes(file_), before);
      client = OpenOk();
      EXPECT_EQ(client.GetUrl().value(), "http://default");
      client.Close();
    } else {
      EXPECT_EQ(ReadBytes(file_), before);
    }
  }
}

// Neither bucket nor record exists yet, so the NotFound from the read has to lead to a write that
// creates both.
TEST_F(StoreTest, CheckKeyCreatesTheBucketOnAFreshStore) {
  auto client = OpenOk();
  ASSERT_EQ(Message(client.CheckKey("ZORVA_API_SECRET", "")), "");
  EXPECT_EQ(client.GetSecret().value(), "");
  client.Close();
}

TEST_F(StoreTest, AForeignCodecRefusesTheWriteAndLeavesTheFile) {
  Seed("old");
  // The nested selects walk from ZORVA_CLI down to its own codec bucket, so the codec of the
  // version bucket stays as it was.
  RunSql(file_,
      "UPDATE record SET value = 'gob' WHERE key = 'codec' AND bucket ="
      " (SELECT id FROM bucket WHERE name = 'zorva_codec' AND parent ="
      "  (SELECT id FROM bucket WHERE name = 'ZORVA_CLI'))");
  const std::string before = ReadBytes(file_);
  auto client = OpenOk();
  // The codec mismatch stops the write but not the read: the old value still comes back, and the
  // file must not change by a byte.
  EXPECT_EQ(Message(client.SetUrl("new")), "the selected codec is incompatible with this bucket");
  EXPECT_EQ(client.GetUrl().value(), "old");
  client.Close();
  EXPECT_EQ(ReadBytes(file_), before);
}

TEST_F(StoreTest, ValuesRoundTripThroughTheirJsonForm) {
  const struct {
    std::string text;
    std::string stored;
    std::string read_back;
  } cases[] = {
      {"", R"("")", ""},
      {"a&b", R"("a\u0026b")", "a&b"},
      {"<script>", R"("\u003cscript\u003e")", "<script>"},
      {"say \"hi\" \\o/", R"("say \"hi\" \\o/")", "say \"hi\" \\o/"},
      {"\t\n\x01\x1f", R"("\t\n\u0001\u001f")", "\t\n\x01\x1f"},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")", "line\u2028para\u2029"},
      {"é中🙂", "\"é中🙂\"", "é中🙂"},
      {"bad\xff", R"("bad\ufffd")", "bad\xef\xbf\xbd"},
  };
  auto client = OpenOk();
  // This pass overwrites one record through a single open client and checks what it reads back;
  // the second pass checks the stored form.
  for (const auto& c : cases) {
    ASSERT_EQ(Message(client.SetSecret(c.text)), "") << c.stored;
    EXPECT_EQ(client.GetSecret().value(), c.read_back) << c.stored;
  }
  client.Close();
  // The last one is on disk as its escaped form.
  EXPECT_EQ(StoredRecords(file_)[0], std::string("ZORVA_CLI ZORVA_API_SECRET=") + R"("bad\ufffd")");
  // One open and close per value, so that the stored text is looked at when no client holds the
  // file.
  for (const auto& c : cases) {
    client = OpenOk();
    ASSERT_EQ(Message(client.SetSecret(c.text)), "");
    client.Close();
    // The secret is the one setting in this store, so its line sorts first.
    EXPECT_EQ(StoredRecords(file_)[0], "ZORVA_CLI ZORVA_API_SECRET=" + c.stored);
  }
}

TEST_F(StoreTest, HomeUnsetUsesTheWorkingDirectory) {
  // The working directory belongs to the whole process, so it has to be put back for the tests
  // that follow.
  const fs::path cwd = fs::current_path();
  fs::create_directory(home_ + "/cwd");
  fs::current_path(home_ + "/cwd");
  // An empty HOME must behave like an unset one. The cast gives both list elements the same type,
  // without which the list's type could not be deduced. The first round creates the file and the
  // second finds it there.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    if (home == nullptr) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", home, 1);
    }
    auto client = OpenOk();
    ASSERT_EQ(Message(client.CheckKey("ZORVA_API_URL", "here")), "");
    client.Close();
  }
  // Left before TearDown, which removes the directory the process would otherwise still be
  // standing in.
  fs::current_path(cwd);
  EXPECT_EQ(StoredRecords(home_ + "/cwd/zorva_cli.db")[0], "ZORVA_CLI ZORVA_API_URL=\"here\"");
  EXPECT_FALSE(fs::exists(home_ + "/cwd/.config"));
  EXPECT_FALSE(fs::exists(home_ + "/.config"));
}

// The spellings must all lead to the file seeded under the plain path. No directory x exists, so
// "/x/../" names the home only after the path has been shortened as text.
TEST_F(StoreTest, HomeIsCleanedBeforeUse) {
  Seed("same file");
  for (const std::string& home : {home_ + "/", home_ + "//", home_ + "/./", home_ + "/x/../"}) {
    ::setenv("HOME", home.c_str(), 1);
    auto client = OpenOk();
    EXPECT_EQ(client.GetUrl().value(), "same file") << home;
    client.Close();
  }
}

TEST_F(StoreTest, FailuresToCreateOrOpenNameTheOperationAndPath) {
  // Running as root must not change the outcome, so no permission bits here.
  WriteBytes(home_ + "/plain", "");
  ::setenv("HOME", (home_ + "/plain").c_str(), 1);
  auto opened = storage::Client::Open();
  ASSERT_FALSE(opened);
  // The message names the component that is in the way, not the .config directory wanted below it.
  EXPECT_EQ(opened.error().message, "mkdir " + home_ + "/plain: not a directory");

  ::setenv("HOME", home_.c_str(), 1);
  // Creates a directory under the database's own name. Its parents then exist, so the failure
  // comes from the open and not from mkdir.
  fs::create_directories(file_);
  opened = storage::Client::Open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "open " + file_ + ": is a directory");
}

// A size of zero skips the header and content checks in OpenStoreFile and takes the path that
// creates the schema.
TEST_F(StoreTest, AZeroByteFileBecomesAnEmptyStore) {
  fs::create_directories(home_ + "/.config/zorva");
  WriteBytes(file_, "");
  auto client = OpenOk();
  EXPECT_EQ(client.GetUrl().error().message, "not found");
  ASSERT_EQ(Message(client.SetUrl("u")), "");
  client.Close();
  // The version and the URL, with one codec record for each of their buckets.
  EXPECT_EQ(StoredRecords(file_).size(), 4u);
}

TEST_F(StoreTest, FilesThatAreNotSoundStoresAreRefusedUntouched) {
  fs::create_directories(home_ + "/.config/zorva");
  const std::string foreign = home_ + "/foreign.db";
  RunSql(foreign, "CREATE TABLE t (x); INSERT INTO t VALUES (1)");
  Seed("a store to damage");
  std::string damaged = ReadBytes(file_);
  // With pages of 4096 bytes the overwritten range, 4096 to 12287, is pages 2 and 3. Page 1 keeps
  // a valid header, so this file gets past CheckHeader and has to be refused by the engine's reads
  // or the content check.
  ASSERT_GE(damaged.size(), 3 * 4096u);
  std::fill(damaged.begin() + 4096, damaged.begin() + 3 * 4096, '\xa5');  // b-tree pages, not the header
  // Page 1 alone: header and schema are still there, but the pages holding the tables are gone.
  std::string truncated = ReadBytes(file_).substr(0, 4096);

  // The cases fail at different depths. The text is shorter than the 100 bytes of a header, the
  // garbage is long enough but lacks SQLite's magic, and the foreign database has the magic but
  // not our application id. The last two pass the header check and fail on their contents.
  const struct {
    const char* name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"text", "hello, this is not a database\n", "file is not a database"},
      {"garbage", std::string(8192, '\x5a'), "file is not a database"},
      {"foreign database", ReadBytes(foreign), file_ + " is not a zorva-cli settings file"},
      {"damaged pages", damaged, "database disk image is malformed"},
      {"truncated", truncated, "database disk image is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file_, c.bytes);
    auto opened = storage::Client::Open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, c.want);
    // A refused file must be left exactly as it was, and a journal beside it would mean that the
    // engine had begun to write.
    EXPECT_EQ(ReadBytes(file_), c.bytes);
    EXPECT_FALSE(fs::exists(file_ + "-journal"));
  }
}

TEST_F(StoreTest, StatisticsFromTheSqliteShellDoNotMakeItForeign) {
  Seed("analysed");
  // ANALYZE adds sqlite_stat tables to the schema. CheckSchema compares the names with a fixed
  // list, so it has to filter these out first.
  RunSql(file_, "ANALYZE");
  EXPECT_EQ(OpenOk().GetUrl().value(), "analysed");
}

// Leaves at `dst` what a writer that died inside a transaction leaves: the
// file of `src` with some of the transaction's pages already written, and
// the hot journal beside it that undoes them.
void CopyMidTransaction(const std::string& src, const std::string& dst, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(src.c_str(), &db), SQLITE_OK);
  // A one-page cache makes the engine write pages to the file before commit.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  // The statement must change more pages than the tiny cache can hold, or nothing spills into the
  // file. The callers assert that it did.
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Both copies have to be taken while the transaction is open, since the rollback deletes the
  // journal. The engine finds a journal by its name, hence the same suffix at the destination.
  WriteBytes(dst, ReadBytes(src));
  WriteBytes(dst + "-journal", ReadBytes(src + "-journal"));
  sqlite3_close(db);  // rolls the source back; the copies stay as they are
}

// Changes an existing value and adds 200 records of 2000 hex digits each, about 400 kB, far more
// than a one-page cache holds.
constexpr const char* kFillStore =
    "UPDATE record SET value = '\"new\"' WHERE key = 'ZORVA_API_URL';"
    "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
    " INSERT INTO record SELECT 3, 'filler' || i, hex(randomblob(1000)) FROM n";

TEST_F(StoreTest, AHotJournalIsReplayedIntoTheStoreButNeverIntoAForeignFile) {
  Seed("old");
  const std::string scratch = home_ + "/scratch.db";
  // The transaction runs on a scratch copy, so that file_ receives nothing but the crashed state.
  WriteBytes(scratch, ReadBytes(file_));
  CopyMidTransaction(scratch, file_, kFillStore);
  // Without this the test could pass with no replay at all, as an untouched file would hold "old"
  // anyway.
  ASSERT_NE(ReadBytes(file_), ReadBytes(scratch)) << "no page reached the file before the commit";
  auto client = OpenOk();
  // The old value shows that the journal was played back; the engine then deletes it.
  EXPECT_EQ(client.GetUrl().value(), "old");
  client.Close();
  EXPECT_FALSE(fs::exists(file_ + "-journal"));
  EXPECT_EQ(StoredRecords(file_).size(), 4u);  // none of the filler

  const std::string foreign = home_ + "/foreign.db";
  RunSql(foreign,
      "CREATE TABLE t (x);"
      "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
      " INSERT INTO t SELECT hex(randomblob(1000)) FROM n");
  // A hot journal now lies beside a file that is not ours. The engine would replay and delete it
  // on its first read, so an unchanged file and journal prove that the raw header check refused
  // the file before that.
  CopyMidTransaction(foreign, file_, "UPDATE t SET x = hex(randomblob(1000))");
  const std::string crashed = ReadBytes(file_);
  const std::string journal = ReadBytes(file_ + "-journal");
  ASSERT_NE(crashed, ReadBytes(foreign)) << "no page reached the file before the commit";
  auto opened = storage::Client::Open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, file_ + " is not a zorva-cli settings file");
  EXPECT_EQ(ReadBytes(file_), crashed);
  EXPECT_EQ(ReadBytes(file_ + "-journal"), journal);
}

TEST_F(StoreTest, AStoreWhoseCreationDiedIsCreatedAfresh) {
  // The creating transaction died after the first page (with our header)
  // was written; its journal says the file was empty before.
  OpenOk().Close();
  const std::string first_page = ReadBytes(file_).substr(0, 4096);
  const std::string scratch = home_ + "/scratch.db";
  // Starting from an empty file makes the journal record an original size of zero, so the replay
  // cuts the file back to nothing.
  WriteBytes(scratch, "");
  CopyMidTransaction(scratch, file_,
                     "CREATE TABLE t (x);"
                     "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
                     " INSERT INTO t SELECT hex(randomblob(1000)) FROM n");
  std::string crashed = ReadBytes(file_);
  ASSERT_GT(crashed.size(), first_page.size());
  // With the first page of a real store in place the file passes CheckHeader, so the engine gets
  // as far as the replay. OpenStoreFile must then ask for the size again, find zero and create the
  // schema; with the old size it would check the contents of an empty file and refuse it.
  crashed.replace(0, first_page.size(), first_page);
  WriteBytes(file_, crashed);

  auto client = OpenOk();
  ASSERT_EQ(Message(client.SetUrl("fresh")), "");
  client.Close();
  EXPECT_EQ(StoredRecords(file_).size(), 4u);
}

// Reads what a child wrote to the pipe until the child closes it.
std::string Drain(int fd) {
  std::string out;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before data arrives, which is not the end of the stream.
    if (n < 0 && errno == EINTR) continue;
    // Zero comes once no process holds the write end, so the parent has to close its own copy
    // before calling this.
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST_F(StoreTest, ASecondProcessTimesOutWhileTheFirstGoesOn) {
  auto first = OpenOk();
  ASSERT_EQ(Message(first.SetUrl("first")), "");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Results go back through a pipe, because a gtest failure recorded in the child would be lost to
  // the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so the destructor of the inherited first client does not run
  // in it.
  if (child == 0) {
    ::close(pipe_fds[0]);
    const auto start = std::chrono::steady_clock::now();
    auto second = storage::Client::Open();
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    // Error text and seconds in one line, such as "timeout 1.002". The parent splits at the first
    // space, so a longer error message would be cut to its first word and fail the comparison.
    const std::string report = (second ? std::string("opened") : second.error().message) + " " +
                               std::to_string(waited.count());
    (void)!::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  const std::string report = Drain(pipe_fds[0]);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  const auto space = report.find(' ');
  ASSERT_NE(space, std::string::npos) << report;
  EXPECT_EQ(report.substr(0, space), "timeout");
  // A lower bound alone: the child must have waited for the lock and not failed at once, while a
  // busy machine may take longer.
  EXPECT_GE(std::stod(report.substr(space + 1)), 0.9);

  // The failed attempt must not have disturbed the holder, which still reads, writes and closes
  // normally.
  EXPECT_EQ(first.GetUrl().value(), "first");
  EXPECT_EQ(Message(first.SetUrl("still mine")), "");
  first.Close();
  EXPECT_EQ(OpenOk().GetUrl().value(), "still mine");
}

// The child writes "v1", "v2", ... and reports each write after it returned.
[[noreturn]] void WriteForever(int report_fd) {
  auto client = storage::Client::Open();
  if (!client) ::_exit(2);
  // The report follows the return of SetUrl, so n plus signs in the pipe vouch for the values up
  // to "v" + n being committed.
  for (int i = 1;; ++i) {
    if (!client->SetUrl("v" + std::to_string(i))) ::_exit(3);
    if (::write(report_fd, "+", 1) != 1) ::_exit(4);
  }
}

TEST_F(StoreTest, AWriterKilledMidWriteLeavesTheOldValueOrTheNew) {
  // Gives the first round an existing store. The writers start again from "v1" in each round.
  Seed("v0");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      WriteForever(pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // Kill right after a report, with the next write most likely under way;
    // the rounds wait for different numbers of writes.
    const int wanted = 1 + round % 5;
    int seen = 0;
    char ack;
    while (seen < wanted && ::read(pipe_fds[0], &ack, 1) == 1) ++seen;
    // At least one write of this round is now confirmed, so a value left by the round before
    // cannot be mistaken for a result of this one.
    ASSERT_EQ(seen, wanted) << "the writer stopped early";
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Reports sent between the last read and the kill are still in the pipe and count too. With 3
    // seen and 2 drained, done is 5.
    const auto done = seen + static_cast<int>(Drain(pipe_fds[0]).size());
    ::close(pipe_fds[0]);

    // Opening must succeed at once after the kill: the writer's lock went with its process, and a
    // journal it left is replayed here.
    auto client = OpenOk();
    auto url = client.GetUrl();
    ASSERT_TRUE(url) << url.error().message;
    // For done = 5 the store holds "v5", or "v6" when the sixth write was committed but the writer
    // died before reporting it. A mixture or an older value would mean a lost or torn write.
    EXPECT_TRUE(*url == "v" + std::to_string(done) || *url == "v" + std::to_string(done + 1))
        << *url << " after " << done << " reported writes";
    client.Close();
  }
}

TEST_F(StoreTest, CloseIsIdempotentAndAMovedClientStillWorks) {
  auto client = OpenOk();
  storage::Client moved = std::move(client);
  client.Close();  // the emptied one has nothing to close
  // This write would fail if closing the emptied client had touched the handles it gave away.
  ASSERT_EQ(Message(moved.SetUrl("after move")), "");
  moved.Close();
  moved.Close();
  EXPECT_EQ(OpenOk().GetUrl().value(), "after move");
}

// Whatever valid JSON string a value holds reads back, a lone surrogate
// escape as U+FFFD, as the format promises.
TEST_F(StoreTest, EveryValidJsonStringReads) {
  Seed("seed");
  RunSql(file_, R"(UPDATE record SET value = '"\ud800h\u00e9"' WHERE key = 'ZORVA_API_URL')");
  auto client = OpenOk();
  auto url = client.GetUrl();
  ASSERT_TRUE(url) << url.error().message;
  // U+FFFD is ef bf bd and é is c3 a9 in UTF-8. The h ends the \xbd escape because it is not a hex
  // digit.
  EXPECT_EQ(*url, "\xef\xbf\xbdh\xc3\xa9");
  client.Close();
}

// The lock-free read of zorvactl.
TEST_F(StoreTest, SnapshotAMissingStoreIsNoneAndStaysMissing) {
  // The directory is missing as well, and opening the file reports that with the same ENOENT,
  // which ReadSnapshot turns into nullopt.
  auto read = storage::ReadSnapshot();
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_FALSE(read->has_value());
  EXPECT_FALSE(fs::exists(home_ + "/.config")) << "not even the directory is made";
}

TEST_F(StoreTest, SnapshotReadsWhatIsStoredWithoutWritingAndWithoutTheEditorsLock) {
  auto editor = OpenOk();
  auto fresh = storage::ReadSnapshot();
  ASSERT_TRUE(fresh) << fresh.error().message;
  // A store without settings is a snapshot with two empty fields, unlike a missing file, which
  // gives no snapshot at all.
  ASSERT_TRUE(fresh->has_value());
  EXPECT_FALSE((*fresh)->Url);
  EXPECT_FALSE((*fresh)->Secret);

  ASSERT_TRUE(editor.SetUrl("http://h:1"));
  ASSERT_TRUE(editor.SetSecret("s\"é"));
  const std::string seeded = ReadBytes(file_);
  // The editor keeps the file locked, as while its prompt waits.
  auto read = storage::ReadSnapshot();
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->Url, "http://h:1");
  EXPECT_EQ((*read)->Secret, "s\"é");
  editor.Close();
  // Neither the snapshot nor closing the editor may change the file after the two settings were
  // written.
  EXPECT_EQ(ReadBytes(file_), seeded);
  EXPECT_FALSE(fs::exists(file_ + "-journal"));
}

TEST_F(StoreTest, SnapshotAFileWithoutWritePermissionIsRead) {
  auto editor = OpenOk();
  ASSERT_TRUE(editor.SetUrl("http://ro:1"));
  editor.Close();
  // With write permission gone, both the descriptor that reads the header and the engine's
  // read-only connection must still open the file.
  ASSERT_EQ(::chmod(file_.c_str(), 0400), 0);
  auto read = storage::ReadSnapshot();
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->Url, "http://ro:1");
}

TEST_F(StoreTest, SnapshotAnEmptyFileHoldsNoSettings) {
  fs::create_directories(home_ + "/.config/zorva");
  WriteBytes(file_, "");
  auto read = storage::ReadSnapshot();
  ASSERT_TRUE(read) << read.error().message;
  // An empty file counts as a store that holds nothing, and it has to stay empty: Client::Open
  // would create the schema here, a snapshot must not.
  ASSERT_TRUE(read->has_value());
  EXPECT_FALSE((*read)->Url);
  EXPECT_EQ(ReadBytes(file_), "");
}

TEST_F(StoreTest, SnapshotAStoreThatCannotBeReadIsNamedWithItsPlace) {
  const std::string foreign = home_ + "/foreign.db";
  // Carries our application id on purpose. It therefore passes CheckHeader, and the refusal has to
  // come from comparing the tables in CheckSchema.
  testsupport::RunSql(foreign, "CREATE TABLE t (x); PRAGMA application_id = 2054124150");
  const struct {
    const char* name;
    std::string bytes;  // none: a directory in the file's place
    std::string reason;
  } cases[] = {
      {"a directory", "", "is a directory"},
      {"text", "hello, this is not a database\n", "file is not a database"},
      {"another program's database", ReadBytes(foreign), "not a zorva-cli settings file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a directory under the file's name, which WriteBytes could not open, so
    // each case starts from nothing.
    fs::remove_all(home_ + "/.config");
    if (c.bytes.empty()) {
      fs::create_directories(file_);
    } else {
      fs::create_directories(home_ + "/.config/zorva");
      WriteBytes(file_, c.bytes);
    }
    auto read = storage::ReadSnapshot();
    ASSERT_FALSE(read);
    // The reason stands without the path, as the prefix already names it; Client::Open instead
    // reports "<path> is not a zorva-cli settings file".
    EXPECT_EQ(read.error().message, "cannot read the settings store " + file_ + ": " + c.reason);
    if (!c.bytes.empty()) {
      EXPECT_EQ(ReadBytes(file_), c.bytes);
    }
  }
}

}  // namespace
