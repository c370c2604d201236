/*
 * Runs the encrypted token store against real files in a temporary directory. The fixture supplies
 * a path with fixed key material; tests save, load, update or remove entries through the store
 * functions, then inspect the raw bytes, the opened plaintext or the file's existence. Other tests
 * go the opposite way and plant damaged, foreign or hand-written content before calling in. The
 * threaded tests share one path, so they depend on the store's own locking and on joining their
 * threads before the result is read. Time formatting and the choice of the default path are
 * checked without a store.
 */
#include "auth/token_store.h"

#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "auth/log_recorder.h"
#include "auth/temp_dir.h"
#include "auth/token_store_cipher.h"
#include "auth/token_store_key_file.h"

namespace tamso::auth {
namespace {

namespace fs = std::filesystem;
using testing::LogRecorder;
using testing::TempDir;

// Holds 64 letters and digits (10 + 26 + 26 + 2), the same shape that a generated key file has.
const std::string kMaterial = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01";

// Counts from the Unix epoch, with the fraction added as nanoseconds: at(1'750'000'000, 5'000'000)
// is 2025-06-15T15:06:40.005Z.
UtcTime at(std::int64_t seconds, std::int64_t nanos = 0) {
  return UtcTime(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos));
}

// A file that cannot be opened reads as an empty string rather than an error, so callers compare
// against content or a size that is not empty.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opening truncates, so the old content is replaced as a whole. No directory is created and a
// failed open goes unreported, hence the tests make the parent directory first.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

unsigned mode_of(const fs::path& path) {
  // Zeroed so that a failed stat gives mode 0, which cannot pass a comparison with 0600.
  struct stat info {};
  ::stat(path.c_str(), &info);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits: a regular
  // file's 0100600 becomes 0600.
  return info.st_mode & 07777;
}

class TokenStoreTest : public ::testing::Test {
 protected:
  // Builds a fresh location on each call. The fixture does not create the "tamso" directory, which
  // lets tests see whether the store functions do.
  TokenStoreLocation store() const { return {dir_ / "tamso/auth.tok", kMaterial}; }
  // Seals a hand-written plaintext document as the store file.
  void write_plaintext(std::string_view json) {
    // The store functions are bypassed here, so the directory they would have made has to exist
    // before the file is written.
    fs::create_directories(store().path.parent_path());
    write_bytes(store().path, seal_token_store(json, kMaterial).value());
  }
  // Opens the file with kMaterial, so it works just for stores sealed under the fixture's own key.
  std::string read_plaintext() { return open_token_store(read_bytes(store().path), kMaterial).value(); }

  TempDir dir_;
  // One time has a nanosecond fraction, so a round trip that lost precision would show. The second
  // field is JSON text kept as a plain string, whose quotes need escaping when the store is
  // serialized.
  TokenStoreEntries entries_ = {
      {"https://tenant.example", {"a.b.c", "{\"keys\":[]}", at(1'750'000'000, 123'456'789)}},
      {"http://127.0.0.1:8080", {"d.e.f", "{\"keys\":[1]}", at(1'750'000'001)}},
  };
};

// The fraction grows in groups of three digits: none, 3, 6 or 9. That is why 120'000'000 ns ends
// in ".120" and not ".12", while 7 ns needs all nine digits.
TEST(UtcTime, FormatsTheFractionOnlyAsFarAsNeeded) {
  struct Case {
    std::int64_t nanos;
    std::string_view text;
  } cases[] = {
      {0, "2025-06-15T15:06:40Z"},
      {5'000'000, "2025-06-15T15:06:40.005Z"},
      {1'000, "2025-06-15T15:06:40.000001Z"},
      {7, "2025-06-15T15:06:40.000000007Z"},
      {120'000'000, "2025-06-15T15:06:40.120Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339(at(1'750'000'000, c.nanos)), c.text);
}

// Offsets are folded into UTC: 17:06:40+02:00 and 14:36:40-00:30 both mean 15:06:40Z. Lower-case
// letters and a space as separator are accepted, and a tenth fraction digit is cut off. A missing
// zone, a dot without digits, hour 24, trailing text and 29 February in a common year are refused.
TEST(UtcTime, ReadsAnyRfc3339DateTime) {
  struct Case {
    std::string_view text;
    std::optional<UtcTime> time;
  } cases[] = {
      {"2025-06-15T15:06:40Z", at(1'750'000'000)},
      {"2025-06-15t15:06:40.5z", at(1'750'000'000, 500'000'000)},
      {"2025-06-15 17:06:40+02:00", at(1'750'000'000)},
      {"2025-06-15T14:36:40.000000001-00:30", at(1'750'000'000, 1)},
      {"2025-06-15T15:06:40.1234567891Z", at(1'750'000'000, 123'456'789)},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-06-15T15:06:40", std::nullopt},
      {"2025-06-15T15:06:40.Z", std::nullopt},
      {"2025-06-15T24:00:00Z", std::nullopt},
      {"2025-06-15T15:06:40Z ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto time = parse_rfc3339(c.text);
    // Turns a parse error into nullopt, so one comparison covers both the accepted and the refused
    // texts.
    EXPECT_EQ(time ? std::optional(*time) : std::nullopt, c.time) << c.text;
  }
  EXPECT_EQ(parse_rfc3339("2025-06-15T15:06:40").error().message(),
            "'2025-06-15T15:06:40' is not an RFC 3339 date-time");
}

TEST_F(TokenStoreTest, SaveThenLoadGivesTheSameEntries) {
  ASSERT_TRUE(save_token_store(store(), entries_));
  auto loaded = load_token_store(store());
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, entries_);
  // Sealing adds a constant 28 bytes to the serialized document, so the length can be checked
  // although the bytes differ from one save to the next.
  EXPECT_EQ(read_bytes(store().path).size(), serialize_token_store(entries_)->size() + 28);
  EXPECT_EQ(mode_of(store().path), 0600u);

  // Has to be taken before the second save, which replaces the file.
  std::string first = read_bytes(store().path);
  ASSERT_TRUE(save_token_store(store(), entries_));
  EXPECT_NE(read_bytes(store().path), first) << "every write draws a new nonce";
}

TEST_F(TokenStoreTest, PlaintextIsCompactJsonInFieldOrder) {
  TokenStoreEntries one = {{"https://tenant.example", {"a.b.c", "{\"keys\":[\"é\"]}", at(1'750'000'000, 5'000'000)}}};
  ASSERT_TRUE(save_token_store(store(), one));
  EXPECT_EQ(read_plaintext(),
            "{\"version\":1,\"tokens\":{\"https://tenant.example\":{\"jwt\":\"a.b.c\",\"jwks\":\"{\\\"keys\\\":"
            "[\\\"é\\\"]}\",\"stored_at\":\"2025-06-15T15:06:40.005Z\"}}}");
}

TEST_F(TokenStoreTest, UndecryptableStoreIsDeleted) {
  // Two ways to be unreadable: 12 bytes are too few to be a sealed store, and the other is well
  // formed but sealed under a different key.
  for (std::string bytes : {std::string(12, 'x'), seal_token_store("{}", "other key material").value()}) {
    // Serves to create the directory; the next line overwrites the store it wrote.
    write_plaintext("{}");
    write_bytes(store().path, bytes);
    // Created just before the load so that the exact comparison of lines below sees that call
    // alone.
    LogRecorder recorder;
    auto loaded = load_token_store(store());
    ASSERT_TRUE(loaded);
    // The load itself succeeds but holds no entries: an undecryptable store counts as no store
    // here, unlike one that decrypts and then fails to parse.
    EXPECT_FALSE(*loaded);
    EXPECT_FALSE(fs::exists(store().path));
    // Length tells the cases apart: the foreign store is the 2 bytes of "{}" plus 28 of sealing,
    // 30 in all.
    std::string error = bytes.size() == 12 ? "storage error: ciphertext too short" : "storage error: decryption failed: aead error";
    EXPECT_EQ(recorder.lines(),
              std::vector<std::string>{"DEBUG tamso_auth::token::store: failed to decrypt token store (key may have "
                                       "changed); deleting file path=" + store().path.string() + " error=" + error});
    // Cleared so that the second load is judged by its own lines. It again finds no store, but now
    // because the file is gone.
    recorder.clear();
    EXPECT_FALSE(*load_token_store(store()));
    EXPECT_TRUE(recorder.saw("token store file not found"));
  }
}

TEST_F(TokenStoreTest, OpenRefusesShortAndForeignData) {
  EXPECT_EQ(open_token_store("", kMaterial).error().display(), "storage error: ciphertext too short");
  // 27 bytes are still one short of the sealing overhead, yet the length check lets them through
  // and decryption is what refuses them.
  EXPECT_EQ(open_token_store(std::string(27, 'x'), kMaterial).error().display(),
            "storage error: decryption failed: aead error");
  std::string sealed = seal_token_store("{}", kMaterial).value();
  // Flips a single bit inside the 30 sealed bytes, which is enough for authentication to fail.
  sealed[14] ^= 1;
  EXPECT_EQ(open_token_store(sealed, kMaterial).error().display(), "storage error: decryption failed: aead error");
}

TEST_F(TokenStoreTest, ReadsTheDocumentStrictlyButSkipsUnknownMembers) {
  // Left without its closing brace so that a case can append more members, as the duplicate `jwt`
  // case does.
  const std::string entry = R"({"jwt":"a.b.c","jwks":"{}","stored_at":"2025-06-15T15:06:40Z")";
  struct Case {
    std::string json, error;
  } cases[] = {
      {R"({"tokens":{}})", "missing field `version`"},
      {R"({"version":1,"version":1,"tokens":{}})", "duplicate field `version`"},
      {R"({"version":-1,"tokens":{}})", "invalid value for field `version`: integer `-1`, expected u32"},
      {R"({"version":1})", "missing field `tokens`"},
      {R"({"version":1,"tokens":{"k":{"jwt":"a","jwks":"b"}}})", "missing field `stored_at`"},
      {R"({"version":1,"tokens":{"k":)" + entry + R"(,"jwt":"x"}}})", "duplicate field `jwt`"},
      {R"({"version":1,"tokens":{"k":{"jwt":"a","jwks":"b","stored_at":"yesterday"}}})",
       "invalid value for field `stored_at`: 'yesterday' is not an RFC 3339 date-time"},
      {R"({"version":1,"tokens":[)", "parse error at line 1, column 24: syntax error while parsing value - "
                                     "unexpected end of input; expected '[', '{', or a literal"},
  };
  // Each case overwrites the file of the one before, since a failed parse leaves it in place. Only
  // the reason in the middle of the message varies. In the truncated case the text is 23
  // characters long, so the end of input is reported at column 24.
  for (const auto& c : cases) {
    write_plaintext(c.json);
    auto loaded = load_token_store(store());
    ASSERT_FALSE(loaded) << c.json;
    EXPECT_EQ(loaded.error().display(),
              "storage error: failed to parse token store '" + store().path.string() + "': " + c.error +
                  ". Run 'tamso-auth logout', or delete the file, to start again without stored sessions");
    EXPECT_TRUE(fs::exists(store().path)) << "a store that opens but does not parse stays";
  }

  // Version 7, unknown members and a repeated tenant key (the last one counts) all load; the next
  // save writes version 1 and drops what it does not know.
  write_plaintext(R"({"version":7,"extra":[1],"tokens":{"k":{"jwt":"old","jwks":"b","stored_at":"2025-06-15T15:06:40Z"},)"
                  R"("k":{"jwt":"new","jwks":"b","stored_at":"2025-06-15T17:06:40+02:00","note":1}}})");
  auto loaded = load_token_store(store());
  ASSERT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error().display());
  // The second "k" replaces the first, and its 17:06:40+02:00 is stored as the instant 15:06:40Z.
  EXPECT_EQ(**loaded, (TokenStoreEntries{{"k", {"new", "b", at(1'750'000'000)}}}));
  ASSERT_TRUE(save_token_store(store(), **loaded));
  EXPECT_EQ(read_plaintext(),
            R"({"version":1,"tokens":{"k":{"jwt":"new","jwks":"b","stored_at":"2025-06-15T15:06:40Z"}}})");
}

TEST_F(TokenStoreTest, ReadFailureIsAnIoError) {
  // A directory at the store path makes the read fail with errno 21 for any user, whereas
  // permission bits would not stop root.
  fs::create_directories(store().path);
  auto loaded = load_token_store(store());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().display(), "I/O error: Is a directory (os error 21)");
}

TEST_F(TokenStoreTest, FailedRenameLeavesTheStoreAndNoTemporaryFile) {
  fs::create_directories(store().path);  // a directory cannot be replaced by a file
  auto saved = save_token_store(store(), entries_);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "I/O error: Is a directory (os error 21)");
  // The save writes a file named ".tmp..." beside the store and renames it into place, so a rename
  // that fails must also remove that file.
  for (const auto& item : fs::directory_iterator(store().path.parent_path()))
    EXPECT_FALSE(item.path().filename().string().starts_with(".tmp")) << item.path();
}

TEST_F(TokenStoreTest, UnwritableDirectoryNamesTheTemporaryFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  fs::create_directories(store().path.parent_path());
  // Without the write bit the directory can still be listed and entered, so the save gets as far
  // as creating its temporary file and fails there.
  fs::permissions(store().path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto saved = save_token_store(store(), entries_);
  ASSERT_FALSE(saved);
  // Just the start is compared, because the rest of the temporary file's name is not known to the
  // test.
  EXPECT_TRUE(saved.error().display().starts_with("I/O error: Permission denied (os error 13) at path \"" +
                                                  (store().path.parent_path() / ".tmp").string()))
      << saved.error().display();
}

TEST_F(TokenStoreTest, CreatesMissingDirectoriesAndWorksWithoutOne) {
  TokenStoreLocation deep{dir_ / "a/b/c/auth.tok", kMaterial};
  ASSERT_TRUE(save_token_store(deep, entries_));
  EXPECT_TRUE(fs::exists(deep.path));

  // A bare file name has no parent directory to create. The working directory belongs to the whole
  // process, so it is put back before the assertions, where a fatal failure would return early and
  // leave later tests in the temporary directory.
  auto cwd = fs::current_path();
  fs::current_path(dir_.path());
  TokenStoreLocation bare{"auth.tok", kMaterial};
  auto saved = save_token_store(bare, entries_);
  auto loaded = load_token_store(bare);
  fs::current_path(cwd);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(fs::exists(dir_ / "auth.tok"));
  EXPECT_EQ(**loaded, entries_);
}

// With no key configured, the first save generates one in a file named after the store with ".key"
// added, and later calls read it back. Like the store, the key file is readable and writable by
// its owner alone.
TEST_F(TokenStoreTest, WithoutKeyMaterialAKeyFileIsSharedBesideTheStore) {
  TokenStoreLocation unkeyed{store().path, std::nullopt};
  ASSERT_TRUE(save_token_store(unkeyed, entries_));
  fs::path key_file = dir_ / "tamso/auth.tok.key";
  std::string material = read_bytes(key_file);
  EXPECT_EQ(material.size(), 64u);
  EXPECT_EQ(material.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            std::string::npos);
  EXPECT_EQ(mode_of(key_file), 0600u);
  EXPECT_EQ(**load_token_store(unkeyed), entries_);
  // The generated key is an ordinary key: configuring the same value opens the store.
  EXPECT_EQ(**load_token_store({store().path, material}), entries_);

  // Nine characters instead of 64. The load reports the bad key file and does not replace it,
  // since a new key could not open the existing store.
  write_bytes(key_file, "too short");
  EXPECT_EQ(load_token_store(unkeyed).error().display(),
            "storage error: the token store key file \"" + key_file.string() +
                "\" does not hold 64 letters and digits. Delete it and the token store \"" + store().path.string() +
                "\" it locks, then log in again");
  // Doing as told gets a working store back.
  fs::remove(key_file);
  // The store goes too, because it was sealed under the key that has just been removed.
  fs::remove(store().path);
  ASSERT_TRUE(save_token_store(unkeyed, entries_));
  EXPECT_EQ(**load_token_store(unkeyed), entries_);
}

TEST_F(TokenStoreTest, KeyFileCreatedOnceUnderRace) {
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element and the vector is not resized while they run, so the slots
  // need no lock. Capturing slot by reference is fine because it names the element, not a
  // loop-local copy.
  for (auto& slot : seen)
    threads.emplace_back([&] { slot = token_store_key_material(store().path, std::nullopt).value_or("failed"); });
  for (auto& thread : threads) thread.join();
  for (const auto& material : seen) EXPECT_EQ(material, seen.front());
  // Eight equal "failed" texts would satisfy the comparison above; the length rules that out.
  EXPECT_EQ(seen.front().size(), 64u);
}

TEST_F(TokenStoreTest, ConcurrentUpdatesKeepEveryEntry) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Reading, changing and saving happen as one locked step, and the callback gets the entries
      // as stored at that moment. The first thread to get there starts from no store at all.
      auto updated = update_token_store(store(), [&](TokenStoreEntries& entries) {
        entries["tenant-" + std::to_string(i)] = {"jwt", "jwks", at(i)};
      });
      EXPECT_TRUE(updated);
    });
  for (auto& thread : threads) thread.join();
  // Two updates starting from the same state would overwrite one another and leave fewer than 8
  // entries.
  EXPECT_EQ((*load_token_store(store()))->size(), 8u);
}

TEST_F(TokenStoreTest, ReadingNeverDeletesAnUndecryptableStore) {
  fs::create_directories(store().path.parent_path());
  const std::string foreign = seal_token_store("{}", "other key material").value();
  write_bytes(store().path, foreign);
  // The same foreign store that load_token_store deletes is reported here as an error and left
  // byte for byte as it was.
  auto read = read_token_store(store());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(), "storage error: failed to decrypt token store at \"" + store().path.string() +
                                        "\" (key may have changed): decryption failed: aead error");
  EXPECT_EQ(read_bytes(store().path), foreign);
  EXPECT_FALSE(*read_token_store({dir_ / "absent/auth.tok", kMaterial})) << "no file is no store, not an error";
}

TEST_F(TokenStoreTest, RemovingAnEntryKeepsTheOthersAndDeletesTheStoreWhenItEmpties) {
  ASSERT_TRUE(save_token_store(store(), entries_));
  auto first = remove_token_store_entry(store(), "https://tenant.example");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->removed);
  EXPECT_FALSE(first->store_deleted);
  EXPECT_EQ(**load_token_store(store()), (TokenStoreEntries{*entries_.find("http://127.0.0.1:8080")}));

  // A second removal of the same tenant succeeds with removed false and leaves the file in place.
  auto missing = remove_token_store_entry(store(), "https://tenant.example");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->removed);
  EXPECT_TRUE(fs::exists(store().path));

  // Nothing remains after this one, so the file is deleted instead of being saved with an empty
  // token list.
  auto last = remove_token_store_entry(store(), "http://127.0.0.1:8080");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->removed && last->store_deleted);
  EXPECT_FALSE(fs::exists(store().path));
}

TEST_F(TokenStoreTest, RemovingFromNoStoreCreatesNothing) {
  auto removal = remove_token_store_entry(store(), "https://tenant.example");
  ASSERT_TRUE(removal);
  EXPECT_FALSE(removal->removed);
  // Not even the directory may appear, so the removal has to notice that there is no store before
  // it prepares to write.
  EXPECT_FALSE(fs::exists(store().path.parent_path()));
}

TEST_F(TokenStoreTest, RemovalMovesAnUndecryptableStoreAside) {
  fs::create_directories(store().path.parent_path());
  const std::string foreign = seal_token_store("{}", "other key material").value();
  write_bytes(store().path, foreign);
  auto removal = remove_token_store_entry(store(), "https://tenant.example");
  ASSERT_TRUE(removal);
  EXPECT_FALSE(removal->removed);
  // The entry cannot be looked up without the right key, so the sealed file is renamed and its
  // bytes survive, while the store path becomes free for a new login.
  ASSERT_EQ(removal->moved_aside, unreadable_store_path(store().path));
  EXPECT_EQ(read_bytes(*removal->moved_aside), foreign);
  EXPECT_FALSE(fs::exists(store().path));
}

TEST_F(TokenStoreTest, RemovalsAndUpdatesAtOnceNeverUndoEachOther) {
  // Tenants 0-7 are stored first; 8 threads remove them while 8 others add tenants 8-15. Without
  // the lock a removal that read the store before an addition saved would drop that addition.
  TokenStoreEntries initial;
  for (int i = 0; i < 8; ++i) initial["tenant-" + std::to_string(i)] = {"jwt", "jwks", at(i)};
  ASSERT_TRUE(save_token_store(store(), initial));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // If the eight removals all run first, the last of them deletes the file and the next addition
    // has to create it again; the outcome must be the same.
    threads.emplace_back([&, i] { EXPECT_TRUE(remove_token_store_entry(store(), "tenant-" + std::to_string(i))); });
    threads.emplace_back([&, i] {
      EXPECT_TRUE(update_token_store(store(), [&](TokenStoreEntries& entries) {
        entries["tenant-" + std::to_string(8 + i)] = {"jwt", "jwks", at(i)};
      }));
    });
  }
  for (auto& thread : threads) thread.join();
  TokenStoreEntries left = **load_token_store(store());
  EXPECT_EQ(left.size(), 8u);
  // The count alone could hide a wrong mix, such as a removed tenant back in place of an added
  // one, so each added name is looked up.
  for (int i = 8; i < 16; ++i) EXPECT_TRUE(left.contains("tenant-" + std::to_string(i))) << i;
}

// The store path depends on the environment; each case sets what it needs and restores it.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const char* value) : name_(name) {
    // Copied into a string because the setenv or unsetenv that follows may invalidate the pointer
    // from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // A variable that was unset is unset again, not left empty. Overrides of one name must end in
  // reverse order of their creation, which nested scopes ensure.
  ~EnvironmentOverride() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Kept as a bare pointer, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TokenStorePath, FollowsConfigurationAndEnvironment) {
  LogRecorder recorder;
  EXPECT_EQ(token_store_path(std::string("relative/store.tok")), fs::path("relative/store.tok"));
  EXPECT_EQ(recorder.lines(), std::vector<std::string>{
                                  "TRACE tamso_auth::config: resolved token store path token_path=relative/store.tok"});
  EnvironmentOverride home("HOME", "/home/ada");
  {
    EnvironmentOverride xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(token_store_path(std::nullopt), fs::path("/xdg/tamso/auth.tok"));
  }
  {
    // A relative XDG_CONFIG_HOME is ignored and the path falls back to .config under HOME, just as
    // when the variable is unset.
    EnvironmentOverride xdg("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(token_store_path(std::nullopt), fs::path("/home/ada/.config/tamso/auth.tok"));
  }
  EnvironmentOverride xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(default_token_store_path(), fs::path("/home/ada/.config/tamso/auth.tok"));
}

}  // namespace
}  // namespace tamso::auth
