// The WASI host under a real component: the probe fixture, built with wasi-libc, runs commands through
// its WASI imports (0.2.12 ones, served by the host's 0.2.6 definitions) and answers what it observed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "wasm/plugin_fixture.h"
#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"
#include "wasm/wasi/linker.h"

namespace tamso::wasm::wasi {
namespace {

namespace fs = std::filesystem;
using component::Value;

// Runs a compiled probe component against the WASI host. The fixture builds a directory tree,
// compiles the probe and prepares a context; a test then adjusts the context, calls `start` to
// link and instantiate, and sends text commands through `run`. What the guest answers is checked
// against what the host side can see: captured output, files on disk and the exit status. Errors
// the guest met come back as ordinary text, while a trap or an exit makes the call itself fail.
// The last tests link components of other interface versions and a JavaScript plug-in without the
// fixture.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is on disk when the
// function returns.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A temporary directory: "out" (offered to the guest) and, beside it, a secret the guest must not reach.
class ProbeTest : public ::testing::Test {
 protected:
  // Stops short of instantiating, so that a test can still set variables, input, preopens or
  // network policy on `context_` before calling `start`.
  void SetUp() override {
    char pattern[] = "/tmp/tamso-wasi-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    out_ = root_ / "out";
    fs::create_directories(out_ / "sub");
    write_file(root_ / "secret.txt", "secret");
    write_file(out_ / "sub" / "inner.txt", "inner");
    // Three of the links lead out of "out": by a relative path, by an absolute path and through
    // the parent directory. Only link-inner stays inside.
    fs::create_symlink("../secret.txt", out_ / "link-up");
    fs::create_symlink(root_ / "secret.txt", out_ / "link-abs");
    fs::create_symlink("..", out_ / "link-parent");
    fs::create_symlink("sub/inner.txt", out_ / "link-inner");

    auto engine = engine::v8_engine();
    ASSERT_TRUE(engine);
    engine_ = *engine;
    auto compiled = component::compile_component(*engine_, testing::fixture_bytes("wasi_probe.wasm"));
    ASSERT_TRUE(compiled) << compiled.error().full();
    compiled_ = std::move(*compiled);

    context_ = std::make_shared<WasiContext>();
    // The sinks append to members of the fixture, so output from several commands adds up.
    context_->set_stdout([this](std::string_view b) -> Result<void> { stdout_ += b; return {}; });
    context_->set_stderr([this](std::string_view b) -> Result<void> { stderr_ += b; return {}; });
    // This permits creating sockets and looking up names, but names no address a socket may use.
    context_->set_network(NetworkPolicy{.ip_name_lookup = true, .tcp = true, .udp = true});
  }

  void TearDown() override { fs::remove_all(root_); }

  // Instantiates the probe with `context_` (or `context` when given).
  void start(std::shared_ptr<WasiContext> context = nullptr) {
    if (context) context_ = std::move(context);
    // The linker is needed only to instantiate; `instance_` is used after it is gone.
    component::Linker linker;
    ASSERT_TRUE(add_to_linker(linker));
    // A second `start` in the same test replaces store and instance, so the guest begins again
    // with fresh memory and the new context.
    store_ = std::make_unique<component::Store>(engine_, context_);
    auto instance = linker.instantiate(*store_, compiled_);
    ASSERT_TRUE(instance) << instance.error().full();
    instance_ = *instance;
  }

  void preopen_out(DirPerms dir = DirPerms::kAll, FilePerms file = FilePerms::kAll) {
    auto opened = context_->preopen_dir(out_, "/out", dir, file);
    ASSERT_TRUE(opened) << opened.error().full();
  }

  // Sends one command and returns the probe's answer; `start` must have set `instance_`. A failed
  // result means that the call did not complete, as after an exit. An answer such as "error: No
  // such file or directory" is a success here.
  Result<std::string> try_run(const std::string& command) {
    auto func = instance_->func("test:wasi/probe", "run");
    if (!func) return std::unexpected(func.error());
    Value arg = Value::from_string(command);
    // The argument list is a view of one `Value`, so `arg` has to live until the call returns.
    auto result = (*func)->call({&arg, 1});
    if (!result) return std::unexpected(result.error());
    return (*result)[0].text;
  }

  // For commands that must complete: a failed call is recorded and gives an empty string. Some
  // commands answer an empty string too, so the recorded failure is what tells them apart.
  std::string run(const std::string& command) {
    auto answer = try_run(command);
    EXPECT_TRUE(answer) << command << ": " << answer.error().full();
    return answer ? *answer : "";
  }

  fs::path root_, out_;
  std::shared_ptr<engine::Engine> engine_;
  component::CompiledComponent compiled_;
  std::shared_ptr<WasiContext> context_;
  std::unique_ptr<component::Store> store_;
  component::InstancePtr instance_;
  std::string stdout_, stderr_;
};

TEST_F(ProbeTest, PrintsToTheContextsStandardStreams) {
  start();
  EXPECT_EQ(run("print hello there"), "printed");
  EXPECT_EQ(stdout_, "hello there\n");
  EXPECT_EQ(stderr_, "err: hello there\n");
}

TEST_F(ProbeTest, ReadsItsEnvironmentAndStandardInput) {
  // EMPTY is set to an empty value and HOME is not set at all; the probe must be able to tell the
  // two apart.
  context_->set_env({{"PROBE_COLOUR", "green"}, {"EMPTY", ""}}).set_stdin("twelve bytes");
  start();
  EXPECT_EQ(run("env PROBE_COLOUR"), "green");
  EXPECT_EQ(run("env EMPTY"), "");
  EXPECT_EQ(run("env HOME"), "<unset>");
  EXPECT_EQ(run("stdin"), "stdin 12 bytes");
  // The first command used up the input, so the second meets its end at once.
  EXPECT_EQ(run("stdin"), "stdin 0 bytes");
}

TEST_F(ProbeTest, ReadsTheClocksAndWaitsOnAMonotonicPollable) {
  start();
  std::string answer = run("clocks");
  long long wall = 0;
  char monotonic[16] = {};
  // The width 15 leaves room for the closing zero in the 16-byte array.
  ASSERT_EQ(sscanf(answer.c_str(), "wall %lld monotonic %15s", &wall, monotonic), 2) << answer;
  // One day of tolerance, in seconds: this catches a wrong unit or epoch without depending on
  // exact timing.
  EXPECT_NEAR(static_cast<double>(wall), static_cast<double>(time(nullptr)), 86400.0);
  EXPECT_STREQ(monotonic, "advanced");
}

TEST_F(ProbeTest, DrawsFreshRandomBytes) {
  start();
  std::string first = run("random 16"), second = run("random 16");
  // The answer spends two characters on each of the 16 bytes.
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
}

// Plug-ins read whole documents of several megabytes: one read and one draw carry them.
TEST_F(ProbeTest, ReadsALargeFileAndDrawsManyRandomBytesInOneCall) {
  // The odd 3 bytes keep the size, 5,242,883, from being a multiple of any usual block size.
  std::string big(5 * 1024 * 1024 + 3, '\0');
  // The 32-bit FNV-1a hash: xor first, then multiply, with unsigned arithmetic wrapping at 2^32.
  // The probe reports its own hash of what it read, and the two must agree.
  uint32_t fnv = 2166136261u;
  for (size_t i = 0; i < big.size(); ++i) {
    // `i * 7` alone repeats every 256 bytes, which would make all 4096-byte blocks alike. The
    // second term shifts each block by one: byte 0 is 0 and byte 4096 is 1, so lost or swapped
    // blocks are likely to change the hash.
    big[i] = static_cast<char>(i * 7 + i / 4096);
    fnv = (fnv ^ static_cast<uint8_t>(big[i])) * 16777619u;
  }
  write_file(out_ / "big.bin", big);
  preopen_out();
  start();
  // The count of 1 is the point: the host must not cut a large read into pieces.
  EXPECT_EQ(run("slurp /out/big.bin"), fmt::format("size {}, reads 1, fnv {:08x}", big.size(), fnv));
  // Seeing all 256 byte values shows that the whole range is drawn and the buffer is not mostly
  // left at zero.
  EXPECT_EQ(run("draw 3000000"), "3000000 bytes, 256 values");
}

TEST_F(ProbeTest, WritesReadsAndListsFilesUnderOut) {
  preopen_out();
  start();
  EXPECT_EQ(run("write /out/report.txt first line"), "ok");
  EXPECT_EQ(run("append /out/report.txt , more"), "ok");
  EXPECT_EQ(read_file(out_ / "report.txt"), "first line, more");
  EXPECT_EQ(run("read /out/report.txt"), "first line, more");
  // "first line" has 10 characters and ", more" has 6, hence 16.
  EXPECT_EQ(run("stat /out/report.txt"), "file 16");
  EXPECT_EQ(run("mkdir /out/made"), "ok");
  EXPECT_TRUE(fs::is_directory(out_ / "made"));
  EXPECT_EQ(run("rename /out/report.txt /out/made/moved.txt"), "ok");
  EXPECT_EQ(read_file(out_ / "made" / "moved.txt"), "first line, more");
  // Directories carry a slash and links do not, even link-parent, which points to a directory. The
  // renamed report.txt is gone from this level.
  EXPECT_EQ(run("list /out"), "link-abs,link-inner,link-parent,link-up,made/,sub/");
  EXPECT_EQ(run("stat /out/made"), "directory");
  EXPECT_EQ(run("remove /out/made/moved.txt"), "ok");
  EXPECT_EQ(run("list /out/made"), "");
  // A link that stays inside the directory works as a link should.
  EXPECT_EQ(run("read /out/link-inner"), "inner");
  // A ".." in the path is allowed as long as the walk stays below the preopened directory.
  EXPECT_EQ(run("read /out/sub/../sub/inner.txt"), "inner");
  EXPECT_EQ(run("read /out/missing.txt"), "error: No such file or directory");
}

TEST_F(ProbeTest, NothingLeadsOutsideThePreopenedDirectory) {
  preopen_out();
  start();
  struct Case {
    const char* command;
    const char* answer;
  };
  // The cases leave through "..", through links and through a link used as a parent directory, and
  // do so for reading, writing, listing, stat, creating and renaming. The last one is refused for
  // making a link with an absolute target.
  const Case cases[] = {
      {"read /out/../secret.txt", "error: Operation not permitted"},
      {"read /out/sub/../../secret.txt", "error: Operation not permitted"},
      {"read /out/link-up", "error: Operation not permitted"},
      {"read /out/link-abs", "error: Operation not permitted"},
      {"read /out/link-parent/secret.txt", "error: Operation not permitted"},
      {"write /out/../escaped.txt x", "error: Operation not permitted"},
      {"write /out/link-parent/escaped.txt x", "error: Operation not permitted"},
      {"write /out/link-up overwritten", "error: Operation not permitted"},
      {"list /out/link-parent", "error: Operation not permitted"},
      {"stat /out/link-abs", "error: Operation not permitted"},
      {"mkdir /out/../made", "error: Operation not permitted"},
      {"rename /out/sub/inner.txt /out/../stolen.txt", "error: Operation not permitted"},
      {"symlink /etc/passwd /out/passwd", "error: Operation not permitted"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command), c.answer) << c.command;
  // A path outside every preopen is refused by the guest's own C library before it reaches the host.
  EXPECT_EQ(run(fmt::format("read {}", (root_ / "secret.txt").string())), "error: Capabilities insufficient");
  // The answers alone do not prove that nothing happened, so the disk is checked too: the secret
  // is unchanged, nothing appeared beside "out", and the file to be renamed is still in place.
  EXPECT_EQ(read_file(root_ / "secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(root_ / "made"));
  EXPECT_FALSE(fs::exists(root_ / "stolen.txt"));
  EXPECT_TRUE(fs::exists(out_ / "sub" / "inner.txt"));
}

TEST_F(ProbeTest, PermissionsOfThePreopenBind) {
  // Reading has to go on working while changes are refused, both for a new file and for one that
  // exists.
  preopen_out(DirPerms::kRead, FilePerms::kRead);
  start();
  EXPECT_EQ(run("read /out/sub/inner.txt"), "inner");
  EXPECT_EQ(run("write /out/new.txt x"), "error: Operation not permitted");
  EXPECT_EQ(run("write /out/sub/inner.txt x"), "error: Operation not permitted");
  EXPECT_EQ(run("mkdir /out/made"), "error: Operation not permitted");
  EXPECT_EQ(read_file(out_ / "sub" / "inner.txt"), "inner");
  EXPECT_FALSE(fs::exists(out_ / "new.txt"));
}

TEST_F(ProbeTest, SocketsAreCreatedButEveryAddressIsRefused) {
  start();
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"connect 127.0.0.1 80", "connect: access-denied"},
      {"connect 93.184.216.34 443", "connect: access-denied"},
      {"bind 127.0.0.1 0", "bind: access-denied"},
      {"bind 0.0.0.0 8080", "bind: access-denied"},
      {"connect 0.0.0.0 80", "connect: invalid-argument"},
      {"connect 127.0.0.1 0", "connect: invalid-argument"},
      {"connect 224.0.0.1 80", "connect: invalid-argument"},
      {"lookup 10.1.2.3", "10.1.2.3"},
      {"lookup not a name", "lookup: invalid-argument"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command), c.answer) << c.command;
  // Only a part of the answer is compared, since localhost may have further addresses such as an
  // IPv6 one.
  EXPECT_NE(run("lookup localhost").find("127.0.0.1"), std::string::npos);
}

TEST_F(ProbeTest, APolicyWithoutSocketsRefusesCreationAndLookup) {
  // An empty policy replaces the fixture's, so the refusal comes when the socket is created and
  // not when it connects.
  context_->set_network(NetworkPolicy{});
  start();
  EXPECT_EQ(run("connect 127.0.0.1 80"), "create: access-denied");
  EXPECT_EQ(run("lookup localhost"), "lookup: access-denied");
}

TEST_F(ProbeTest, ExitEndsTheCallAndKeepsTheStatus) {
  start();
  auto answer = try_run("exit 3");
  ASSERT_FALSE(answer);
  // The WASI exit call carries only success or failure, so the probe's 3 arrives as 1.
  EXPECT_EQ(answer.error().full(), "The guest exited with status 1");
  EXPECT_EQ(context_->exit_status(), std::optional<uint8_t>(1));
}

TEST_F(ProbeTest, PluginContextPreopensOutOnlyWhenGivenAndWithholdsCredentials) {
  // Every variable the settings read as a credential, in any letter case.
  const char* withheld[] = {"MEROVANT_TOKEN", "TAMSO_TENANT_TOKEN", "KELM_BROKER_TOKEN", "tamso_tenant_token",
                            "TAMSO_SERVERS_1_SECRET", "Tamso_Servers_2_Password", "TAMSO_METRICS_API_KEY",
                            "TAMSO_TOKEN_STORE_KEY_MATERIAL", "merovant_token"};
  // The variables go into this process's own environment, from which `plugin_context` takes the
  // guest's, so they must be set before it is called.
  for (const char* name : withheld) setenv(name, "a-secret", 1);
  setenv("PROBE_PLAIN", "visible", 1);
  setenv("TAMSO_TENANT_URL", "https://tenant.example", 1);
  auto without = plugin_context(std::nullopt);
  ASSERT_TRUE(without);
  // The new context replaces the fixture's, whose sinks and network policy do not apply from here
  // on.
  start(std::shared_ptr<WasiContext>(std::move(*without)));
  // Without a preopen the guest's C library finds no directory for the path and refuses it itself.
  EXPECT_EQ(run("list /out"), "error: Capabilities insufficient");
  EXPECT_EQ(run("env PROBE_PLAIN"), "visible");
  EXPECT_EQ(run("env TAMSO_TENANT_URL"), "https://tenant.example");
  for (const char* name : withheld) EXPECT_EQ(run(fmt::format("env {}", name)), "<unset>") << name;

  auto with = plugin_context(out_);
  ASSERT_TRUE(with);
  // The directory is now offered as /out with writing allowed, and a fresh instance is started to
  // see it.
  start(std::shared_ptr<WasiContext>(std::move(*with)));
  EXPECT_EQ(run("list /out/sub"), "inner.txt");
  EXPECT_EQ(run("write /out/sub/new.txt x"), "ok");

  // A directory that does not exist fails while the context is built, before any guest runs.
  auto missing = plugin_context(root_ / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(),
            fmt::format("Failed to open the directory '{}': No such file or directory", (root_ / "absent").string()));
  // The environment belongs to the whole process, so the variables are removed for the tests that
  // follow.
  for (const char* name : withheld) unsetenv(name);
  for (const char* name : {"PROBE_PLAIN", "TAMSO_TENANT_URL"}) unsetenv(name);
}

}  // namespace
}  // namespace tamso::wasm::wasi

namespace tamso::wasm::wasi {
namespace {

// Guests built against another 0.2.x version link when their types agree, and fail naming the difference.
TEST(WasiVersionsTest, OtherMinorVersionsLinkWhenTheirTypesAgree) {
  auto engine = engine::v8_engine();
  ASSERT_TRUE(engine);
  component::Linker linker;
  ASSERT_TRUE(add_to_linker(linker));
  // Both components below are instantiated in this one store.
  component::Store store(*engine, std::make_shared<WasiContext>());

  auto agreeing = component::compile_component(**engine, testing::fixture_bytes("wasi_versions.wasm"));
  ASSERT_TRUE(agreeing) << agreeing.error().full();
  auto instance = linker.instantiate(store, *agreeing);
  ASSERT_TRUE(instance) << instance.error().full();
  auto draw = (*instance)->func("", "draw");
  ASSERT_TRUE(draw);
  auto first = (*draw)->call({}), second = (*draw)->call({});
  ASSERT_TRUE(first && second);
  // Two equal 64-bit draws are so unlikely that equality would mean a constant answer.
  EXPECT_NE((*first)[0].u, (*second)[0].u);
  auto now = (*instance)->func("", "now");
  ASSERT_TRUE(now);
  EXPECT_GT((*(*now)->call({}))[0].u, 0u);

  auto mismatched = component::compile_component(**engine, testing::fixture_bytes("wasi_mismatch.wasm"));
  // The component is valid by itself; the disagreement shows only when its imports are linked.
  ASSERT_TRUE(mismatched) << mismatched.error().full();
  auto refused = linker.instantiate(store, *mismatched);
  ASSERT_FALSE(refused);
  // The message leads from the function and the import, with the version the guest asked for, down
  // to the result, where the types part.
  EXPECT_EQ(refused.error().full(),
            "Function 'get-random-u64' of import 'wasi:random/random@0.2.0' does not have the host's type: "
            "result: expected u64, found u32");
}

}  // namespace
}  // namespace tamso::wasm::wasi

namespace tamso::wasm::wasi {
namespace {

// A componentize-js plug-in pulls in most of the interfaces while its engine starts and runs.
TEST(JsPluginTest, LoadsAndAnswersACall) {
  auto engine = engine::v8_engine();
  ASSERT_TRUE(engine);
  auto compiled = component::compile_component(**engine, testing::fixture_bytes("js_greeter.wasm"));
  ASSERT_TRUE(compiled) << compiled.error().full();
  component::Linker linker;
  ASSERT_TRUE(add_to_linker(linker));
  // Declared before the context and the store, so it outlives the sink that refers to it.
  std::string printed;
  auto context = std::make_shared<WasiContext>();
  context->set_stdout([&printed](std::string_view b) -> Result<void> { printed += b; return {}; });
  component::Store store(*engine, context);
  auto instance = linker.instantiate(store, *compiled);
  ASSERT_TRUE(instance) << instance.error().full();
  auto greet = (*instance)->func("test:js/greeter", "greet");
  ASSERT_TRUE(greet) << greet.error().full();
  Value name = Value::from_string("tamso");
  auto answer = (*greet)->call({&name, 1});
  ASSERT_TRUE(answer) << answer.error().full();
  // The plug-in reports its clock only as being after 2001 and its random bytes only by number, so
  // the whole text can be compared although both values change from run to run.
  EXPECT_EQ((*answer)[0].text, "Hello, tamso! The clock says after 2001; 8 random bytes drawn.");
  EXPECT_EQ(printed, "greeting tamso\n");
}

}  // namespace
}  // namespace tamso::wasm::wasi
