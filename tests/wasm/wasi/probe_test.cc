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

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A temporary directory: "out" (offered to the guest) and, beside it, a secret the guest must not reach.
class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tamso-wasi-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    out_ = root_ / "out";
    fs::create_directories(out_ / "sub");
    write_file(root_ / "secret.txt", "secret");
    write_file(out_ / "sub" / "inner.txt", "inner");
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
    context_->set_stdout([this](std::string_view b) -> Result<void> { stdout_ += b; return {}; });
    context_->set_stderr([this](std::string_view b) -> Result<void> { stderr_ += b; return {}; });
    context_->set_network(NetworkPolicy{.ip_name_lookup = true, .tcp = true, .udp = true});
  }

  void TearDown() override { fs::remove_all(root_); }

  // Instantiates the probe with `context_` (or `context` when given).
  void start(std::shared_ptr<WasiContext> context = nullptr) {
    if (context) context_ = std::move(context);
    component::Linker linker;
    ASSERT_TRUE(add_to_linker(linker));
    store_ = std::make_unique<component::Store>(engine_, context_);
    auto instance = linker.instantiate(*store_, compiled_);
    ASSERT_TRUE(instance) << instance.error().full();
    instance_ = *instance;
  }

  void preopen_out(DirPerms dir = DirPerms::kAll, FilePerms file = FilePerms::kAll) {
    auto opened = context_->preopen_dir(out_, "/out", dir, file);
    ASSERT_TRUE(opened) << opened.error().full();
  }

  Result<std::string> try_run(const std::string& command) {
    auto func = instance_->func("test:wasi/probe", "run");
    if (!func) return std::unexpected(func.error());
    Value arg = Value::from_string(command);
    auto result = (*func)->call({&arg, 1});
    if (!result) return std::unexpected(result.error());
    return (*result)[0].text;
  }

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
}  // namespace
}  // namespace tamso::wasm::wasi
