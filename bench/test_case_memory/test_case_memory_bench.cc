// Peak memory of reading a test case file the way tamso-verify does (read, YAML, test case model),
// for a file holding one 50 MB scalar in each scalar style and for a file of 100,000 operations.
// Each case runs in a child process, which reports how far its peak resident size grew: once the
// file is read, and once the copies a run takes of the document (operations, values) exist too.
// Usage: test_case_memory_bench [directory for the generated files, default /tmp]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "models/operation.h"
#include "verifier/verify_run.h"

namespace {

constexpr std::size_t kScalarBytes = 50u << 20;

const char* kHead =
    "tamso-testcase-file: v1\ntitle: Memory\nsources:\n  - name: api\n    path: openapi.yaml\noperations:\n"
    "  op-1:\n    target: GET /items\n    expected:\n      response:\n        status: 200\n";

std::string text_line(std::size_t i) { return fmt::format("line {:08} of the body, with words and numbers 12345", i); }

// 50 MB of text, written in one scalar style as the expected body.
std::string scalar_file(const std::string& style) {
  std::string text = kHead;
  text.reserve(kScalarBytes + 4096);
  if (style == "plain") {
    text += "        body: ";
    for (std::size_t i = 0; text.size() < kScalarBytes; ++i) text += text_line(i) + " ";
    text += "end\n";
  } else if (style == "double-quoted") {
    text += "        body: \"";
    for (std::size_t i = 0; text.size() < kScalarBytes; ++i) text += text_line(i) + " \\\"q\\\" ";
    text += "\"\n";
  } else if (style == "multi-line plain") {
    text += "        body: start\n";
    for (std::size_t i = 0; text.size() < kScalarBytes; ++i) text += "          " + text_line(i) + "\n";
  } else if (style == "non-ASCII literal") {
    text += "        body: |\n";
    for (std::size_t i = 0; text.size() < kScalarBytes; ++i) text += "          " + text_line(i) + " é ü\n";
  } else {  // literal block
    text += "        body: |\n";
    for (std::size_t i = 0; text.size() < kScalarBytes; ++i) text += "          " + text_line(i) + "\n";
  }
  return text;
}

std::string operations_file(int count) {
  std::string text =
      "tamso-testcase-file: v1\ntitle: Generated\nsources:\n  - name: api\n    path: openapi.yaml\noperations:\n";
  for (int i = 0; i < count; ++i) {
    text += fmt::format(
        "  op-{0:06}:\n    target: GET /items/{{id}}\n    tags: [items, read]\n    parameters:\n      id: {0}\n"
        "    expected:\n      response:\n        status: 200\n        body: {{id: {0}, price: 1.5, ok: true}}\n",
        i);
  }
  return text;
}

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Reads `path` in a child process; prints the growth of the peak resident size.
void measure(const std::string& name, const std::filesystem::path& path) {
  const auto size = std::filesystem::file_size(path);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    const long before = peak_kib();
    const auto loaded = tamso::verifier::read_test_case_file(path);
    const long after = peak_kib();
    long used = after;
    if (loaded) {
      // What a run takes from the document: its operations, each operation's value and the
      // document's value (the "testcase:loaded" event), all alive together.
      const auto operations = loaded->document->operations();
      std::vector<tamso::models::DataValue> values;
      for (const auto& operation : operations) values.push_back(operation.to_data_value());
      values.push_back(loaded->document->to_data_value());
      used = peak_kib();
    }
    const std::string report =
        loaded ? fmt::format("{} {} {}", before, after, used) : fmt::format("error {}", loaded.error().full());
    (void)!::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char buffer[4096] = {};
  const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer - 1);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  long before = 0;
  long after = 0;
  long used = 0;
  if (got <= 0 || std::sscanf(buffer, "%ld %ld %ld", &before, &after, &used) != 3) {
    fmt::print("{:<28} {:>8.1f} MB  failed: {}\n", name, size / 1048576.0, got > 0 ? buffer : "no report");
    return;
  }
  const double read = (after - before) / 1024.0;
  const double taken = (used - before) / 1024.0;
  const double file = static_cast<double>(size) / 1048576.0;
  fmt::print("{:<31} {:>6.1f} MB file  read: peak +{:>7.1f} MB ({:>4.1f} x)  with a run's copies: +{:>7.1f} MB ({:>4.1f} x)\n",
             name, file, read, read / file, taken, taken / file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path directory = argc > 1 ? argv[1] : "/tmp";
  const auto path = directory / fmt::format("tamso-memory-{}.yaml", ::getpid());
  struct Case {
    std::string name;
    std::string (*make)(const std::string&);
    std::string style;
  };
  const std::vector<Case> cases = {
      {"50 MB plain scalar", scalar_file, "plain"},
      {"50 MB double-quoted scalar", scalar_file, "double-quoted"},
      {"50 MB literal block scalar", scalar_file, "literal"},
      {"50 MB multi-line plain scalar", scalar_file, "multi-line plain"},
      {"50 MB non-ASCII literal scalar", scalar_file, "non-ASCII literal"},
      {"100,000 operations", [](const std::string&) { return operations_file(100000); }, ""},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::binary) << c.make(c.style);
    measure(c.name, path);
  }
  std::filesystem::remove(path);
  return 0;
}
