// The host functions called directly, as the runtime calls them for a guest: streams, polling, errors,
// terminals, and the filesystem's answers that a C library hides.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "wasm/wasi/linker.h"

namespace tamso::wasm::wasi {
namespace {

namespace fs = std::filesystem;
using component::TypeKind;
using component::Value;

// Calls the WASI host functions without running a guest: the fixture finds a function in the
// linker by interface and name, runs it against a store built around `context_`, and hands back
// its first result. Handles travel as plain numbers, taken from one answer and wrapped as a borrow
// for a later call, so a test keeps one store for its calls. Failures come in two kinds: a WASI
// error is an ordinary `Value` whose `index` is 1, while a trap is a failed `Result`. The file
// tests add a temporary directory, preopened as /work.
Value handle(uint32_t rep) { return Value::from_handle(TypeKind::kBorrow, rep); }
Value u64(uint64_t v) { return Value::from_unsigned(TypeKind::kU64, v); }
Value str(std::string v) { return Value::from_string(std::move(v)); }
Value flags(uint32_t bits) { return Value::from_flags(bits); }

std::string bytes(const Value& list) { return list.to_byte_string(); }

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(add_to_linker(linker_)); }

  // Calls `name` of interface `interface` (without the version) and answers its result, if any.
  Result<Value> call(const std::string& interface, const std::string& name, std::vector<Value> args = {}) {
    // Creating the store on the first call lets a test configure `context_` beforehand. Later
    // calls reuse it, so handles from earlier answers stay meaningful. The engine is null because
    // no guest code runs here.
    if (!store_) store_ = std::make_unique<component::Store>(nullptr, context_);
    const auto* instance = linker_.find_instance("wasi:" + interface + "@0.2.6");
    if (!instance) return fail("no instance {}", interface);
    const auto* item = instance->find(name);
    if (!item || !item->func) return fail("no function {}", name);
    component::CallContext context{*store_};
    auto result = item->func(context, args);
    if (!result) return std::unexpected(result.error());
    // A function without results answers a default `Value`, which keeps it apart from a trap.
    return result->empty() ? Value{} : (*result)[0];
  }

  // For calls that must not trap. A trap is recorded as a test failure and a default `Value` is
  // returned, so the test goes on; a WASI error passes through as a value, and the caller has to
  // check `index`.
  Value must(const std::string& interface, const std::string& name, std::vector<Value> args = {}) {
    auto result = call(interface, name, std::move(args));
    EXPECT_TRUE(result) << name << ": " << result.error().full();
    return result ? *result : Value{};
  }

  component::Linker linker_;
  std::shared_ptr<WasiContext> context_ = std::make_shared<WasiContext>();
  std::unique_ptr<component::Store> store_;
};

TEST_F(HostTest, InputStreamsReadWhatIsThereThenReportClosed) {
  context_->set_stdin("hello");
  uint32_t in = must("cli/stdin", "get-stdin").handle;
  // In a WASI result, `index` 0 is ok and 1 is error, with the payload in `items[0]`.
  Value read = must("io/streams", "[method]input-stream.read", {handle(in), u64(3)});
  ASSERT_EQ(read.index, 0u);
  EXPECT_EQ(bytes(read.items[0]), "hel");
  // The read took "hel" of the five bytes, so asking to skip 10 skips only the 2 that are left.
  Value skipped = must("io/streams", "[method]input-stream.blocking-skip", {handle(in), u64(10)});
  ASSERT_EQ(skipped.index, 0u);
  EXPECT_EQ(skipped.items[0].u, 2u);
  // At the end of the input both the plain and the blocking read report closed, rather than an
  // empty list.
  for (const char* name : {"[method]input-stream.read", "[method]input-stream.blocking-read"}) {
    Value closed = must("io/streams", name, {handle(in), u64(1)});
    ASSERT_EQ(closed.index, 1u) << name;
    EXPECT_EQ(closed.items[0].index, 1u) << name;  // stream-error closed
  }
}

TEST_F(HostTest, AFailedWriteLeavesAnErrorResourceAndClosesTheStream) {
  // The sink refuses what it is given, and its message has to survive as the text of the error
  // resource.
  context_->set_stdout([](std::string_view) -> Result<void> { return fail("The disk is full"); });
  uint32_t out = must("cli/stdout", "get-stdout").handle;
  // The stream does not know of the failure yet: permission to write is still granted, and the
  // error shows only once bytes reach the sink.
  Value permit = must("io/streams", "[method]output-stream.check-write", {handle(out)});
  ASSERT_EQ(permit.index, 0u);
  EXPECT_GT(permit.items[0].u, 4096u);

  Value written = must("io/streams", "[method]output-stream.blocking-write-and-flush",
                       {handle(out), Value::from_bytes("x")});
  ASSERT_EQ(written.index, 1u);
  const Value& failure = written.items[0];
  ASSERT_EQ(failure.index, 0u);  // last-operation-failed
  uint32_t error = failure.items[0].handle;
  EXPECT_EQ(must("io/error", "[method]error.to-debug-string", {handle(error)}).text, "The disk is full");
  // The error did not come from a file operation, so there is no filesystem code to answer.
  EXPECT_EQ(must("filesystem/types", "filesystem-error-code", {handle(error)}).index, 0u);  // none

  // The failure is reported once with its cause; from then on the stream is simply closed.
  Value after = must("io/streams", "[method]output-stream.check-write", {handle(out)});
  ASSERT_EQ(after.index, 1u);
  EXPECT_EQ(after.items[0].index, 1u);  // closed
}

TEST_F(HostTest, PollAnswersTheReadyPollablesAndWaitsForTheEarliestDeadline) {
  // Three deadlines: one at the largest instant, which does not arrive during the test, one due at
  // once, and one due after 1,000,000 nanoseconds, that is one millisecond.
  uint32_t never = must("clocks/monotonic-clock", "subscribe-instant", {u64(UINT64_MAX)}).handle;
  uint32_t now = must("clocks/monotonic-clock", "subscribe-duration", {u64(0)}).handle;
  uint32_t soon = must("clocks/monotonic-clock", "subscribe-duration", {u64(1'000'000)}).handle;
  EXPECT_FALSE(must("io/poll", "[method]pollable.ready", {handle(never)}).boolean);
  EXPECT_TRUE(must("io/poll", "[method]pollable.ready", {handle(now)}).boolean);

  // The answer holds positions in the list passed in, not handles: `now` is the second element, so
  // 1 comes back.
  Value ready = must("io/poll", "poll", {Value::from_items(TypeKind::kList, {handle(never), handle(now)})});
  ASSERT_EQ(ready.items.size(), 1u);
  EXPECT_EQ(ready.items[0].u, 1u);
  // Nothing is ready at this point unless the millisecond has already passed, so the call sleeps
  // until `soon` is due. Waiting for the first element instead would hang the test.
  Value waited = must("io/poll", "poll", {Value::from_items(TypeKind::kList, {handle(never), handle(soon)})});
  ASSERT_EQ(waited.items.size(), 1u);
  EXPECT_EQ(waited.items[0].u, 1u);
  EXPECT_TRUE(must("io/poll", "[method]pollable.ready", {handle(soon)}).boolean);

  // With nothing to wait for the call could not end, so it traps. `call` is used because `must`
  // would count the trap as a failure.
  auto empty = call("io/poll", "poll", {Value::from_items(TypeKind::kList, {})});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().full(), "The guest polled an empty list of pollables");
}

TEST_F(HostTest, AnUnknownOrMistypedHandleTraps) {
  uint32_t pollable = must("clocks/monotonic-clock", "subscribe-duration", {u64(0)}).handle;
  // The first number is a live resource of another kind, the second was not handed out in this
  // test. Both give the same message, so a handle's kind is checked as well as its existence.
  for (uint32_t rep : {pollable, 999u}) {
    auto read = call("io/streams", "[method]input-stream.read", {handle(rep), u64(1)});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().full(), fmt::format("The guest used the unknown WASI resource {}", rep));
  }
}

TEST_F(HostTest, TerminalsFollowTheSinksAndArgumentsTheContext) {
  // The second argument of `set_stdout` marks the sink as a terminal. Only stdout is marked, so
  // only its getter answers index 1, a present option.
  context_->set_stdout([](std::string_view) -> Result<void> { return {}; }, true).set_args({"probe", "--fast"});
  EXPECT_EQ(must("cli/terminal-stdout", "get-terminal-stdout").index, 1u);
  EXPECT_EQ(must("cli/terminal-stderr", "get-terminal-stderr").index, 0u);
  EXPECT_EQ(must("cli/terminal-stdin", "get-terminal-stdin").index, 0u);
  Value args = must("cli/environment", "get-arguments");
  ASSERT_EQ(args.items.size(), 2u);
  EXPECT_EQ(args.items[1].text, "--fast");
  // Unlike random bytes, the seed stays the same when asked for again.
  EXPECT_EQ(must("random/insecure-seed", "insecure-seed"), must("random/insecure-seed", "insecure-seed"));
}

// Answers a C library folds away: error codes, end-of-file flags, entry types.
class HostFilesTest : public HostTest {
 protected:
  // The base class must fill the linker first, because `must` already needs it here. The directory
  // is preopened before the guest's view of it is requested, and the descriptor found there
  // becomes `dir_`, the base of the path calls below.
  void SetUp() override {
    HostTest::SetUp();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tamso-wasi-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "full" / "inner");
    std::ofstream(root_ / "data.txt") << "0123456789";
    fs::create_symlink("data.txt", root_ / "link");
    ASSERT_TRUE(context_->preopen_dir(root_, "/work"));
    Value dirs = must("filesystem/preopens", "get-directories");
    ASSERT_EQ(dirs.items.size(), 1u);
    // An entry is a pair of descriptor and guest path, in that order.
    EXPECT_EQ(dirs.items[0].items[1].text, "/work");
    dir_ = dirs.items[0].items[0].handle;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Opens `path` below `dir_`, following symbolic links because the first flags argument is 1. On
  // a WASI error the failure is recorded and 0 is returned.
  uint32_t open(const std::string& path, uint32_t open_flags, uint32_t descriptor_flags) {
    Value opened = must("filesystem/types", "[method]descriptor.open-at",
                        {handle(dir_), flags(1), str(path), flags(open_flags), flags(descriptor_flags)});
    EXPECT_EQ(opened.index, 0u) << path;
    return opened.index == 0 ? opened.items[0].handle : 0;
  }

  fs::path root_;
  uint32_t dir_ = 0;
};

TEST_F(HostFilesTest, ReadsAndWritesAtOffsetsWithEndOfFile) {
  // Descriptor flags 1 and 2 ask for reading and writing; `again` below asks for reading alone.
  uint32_t file = open("data.txt", 0, 1 | 2);
  // The arguments are length, then offset: 4 bytes from the start, which leaves the end-of-file
  // flag unset.
  Value head = must("filesystem/types", "[method]descriptor.read", {handle(file), u64(4), u64(0)});
  ASSERT_EQ(head.index, 0u);
  EXPECT_EQ(bytes(head.items[0].items[0]), "0123");
  EXPECT_FALSE(head.items[0].items[1].boolean);
  // Asking for 100 bytes at offset 8 of a ten-byte file gives the last two and sets the
  // end-of-file flag.
  Value tail = must("filesystem/types", "[method]descriptor.read", {handle(file), u64(100), u64(8)});
  EXPECT_EQ(bytes(tail.items[0].items[0]), "89");
  EXPECT_TRUE(tail.items[0].items[1].boolean);

  Value payload = Value::from_bytes("A");
  // Writing at offset 12 leaves a gap at offsets 10 and 11, which reads as zeros, so the file
  // grows to 13 bytes.
  Value wrote = must("filesystem/types", "[method]descriptor.write", {handle(file), payload, u64(12)});
  ASSERT_EQ(wrote.index, 0u);
  std::ifstream in(root_ / "data.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The length is passed so that the zeros in the gap do not end the expected string.
  EXPECT_EQ(text, std::string("0123456789\0\0A", 13));

  // Opening through the link reaches data.txt itself, so both descriptors must count as the same
  // object and share one hash.
  uint32_t again = open("link", 0, 1);
  EXPECT_TRUE(must("filesystem/types", "[method]descriptor.is-same-object", {handle(file), handle(again)}).boolean);
  EXPECT_EQ(must("filesystem/types", "[method]descriptor.metadata-hash", {handle(file)}),
            must("filesystem/types", "[method]descriptor.metadata-hash", {handle(again)}));
  Value refused = must("filesystem/types", "[method]descriptor.write", {handle(again), payload, u64(0)});
  ASSERT_EQ(refused.index, 1u);
  EXPECT_EQ(refused.items[0].index, 3u);  // bad-descriptor: opened for reading only
}

TEST_F(HostFilesTest, PathOperationsAnswerTheirErrorCodes) {
  struct Case {
    const char* method;
    const char* path;
    uint32_t code;
  };
  // The codes are positions in the WASI `error-code` enumeration, so they depend on the order in
  // which the host declares its cases.
  const Case cases[] = {
      {"[method]descriptor.create-directory-at", "full", 7},    // exist
      {"[method]descriptor.remove-directory-at", "full", 25},   // not-empty
      {"[method]descriptor.remove-directory-at", "data.txt", 24},  // not-directory
      {"[method]descriptor.unlink-file-at", "full", 14},         // is-directory
      {"[method]descriptor.unlink-file-at", "missing", 20},      // no-entry
      {"[method]descriptor.unlink-file-at", "../data.txt", 31},  // not-permitted
      {"[method]descriptor.readlink-at", "data.txt", 12},        // invalid
  };
  for (const auto& c : cases) {
    Value answer = must("filesystem/types", c.method, {handle(dir_), str(c.path)});
    ASSERT_EQ(answer.index, 1u) << c.method << " " << c.path;
    EXPECT_EQ(answer.items[0].index, c.code) << c.method << " " << c.path;
  }
  // Open flags 1 and 4 together mean create, but fail if the file exists.
  Value exclusive = must("filesystem/types", "[method]descriptor.open-at",
                         {handle(dir_), flags(0), str("data.txt"), flags(1 | 4), flags(2)});
  EXPECT_EQ(exclusive.items[0].index, 7u);  // exist
  // Open flag 2 demands a directory, and data.txt is a regular file.
  Value not_dir = must("filesystem/types", "[method]descriptor.open-at",
                       {handle(dir_), flags(0), str("data.txt"), flags(2), flags(1)});
  EXPECT_EQ(not_dir.items[0].index, 24u);  // not-directory
  Value link = must("filesystem/types", "[method]descriptor.open-at",
                    {handle(dir_), flags(0), str("link"), flags(0), flags(1)});
  EXPECT_EQ(link.items[0].index, 15u);  // loop: the link itself is not opened without symlink-follow
  EXPECT_EQ(must("filesystem/types", "[method]descriptor.readlink-at", {handle(dir_), str("link")}).items[0].text,
            "data.txt");
}

TEST_F(HostFilesTest, ListsADirectoryWithEntryTypes) {
  Value stream = must("filesystem/types", "[method]descriptor.read-directory", {handle(dir_)});
  ASSERT_EQ(stream.index, 0u);
  // The map sorts by name, so the order in which the system lists entries does not matter.
  std::map<std::string, uint32_t> entries;
  while (true) {
    Value next = must("filesystem/types", "[method]directory-entry-stream.read-directory-entry",
                      {handle(stream.items[0].handle)});
    ASSERT_EQ(next.index, 0u);
    // The stream answers an option; an absent entry, index 0, marks its end.
    if (next.items[0].index == 0) break;
    const Value& entry = next.items[0].items[0];
    // An entry is a record of type, then name. The link is reported as a link, 5, and not as the
    // file it leads to.
    entries[entry.items[1].text] = entry.items[0].index;
  }
  EXPECT_EQ(entries, (std::map<std::string, uint32_t>{{"data.txt", 6}, {"full", 3}, {"link", 5}}));
}

}  // namespace
}  // namespace tamso::wasm::wasi
