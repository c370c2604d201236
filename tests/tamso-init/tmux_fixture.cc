/*
 * Drives a terminal program inside a private tmux server whose socket lives in a scratch directory
 * of its own. The constructor writes a wrapper script and a tmux configuration there and starts a
 * detached session named t. Keys, resizes and screen reads then go through tmux commands on that
 * socket, while terminal modes, stderr and the exit status come back as files the script leaves in
 * the directory. The status file is the signal that the program has ended, and the destructor ends
 * the server before it deletes the directory.
 */
#include "tmux_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace tamso::testing {

namespace {

// Quotes for sh. A single quote inside closes the string, adds an escaped quote and opens it
// again, so a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Gives an empty string both when the command cannot be started and when it prints nothing; its
// exit status is dropped.
std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace

TmuxPane::TmuxPane(const std::string& program, std::vector<std::string> args, int width, int height,
                   std::map<std::string, std::string> env) {
  // The process id keeps parallel test runs apart, the counter keeps panes within one process
  // apart.
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("tamso-init-tmux-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(dir_);  // a crashed run may have left one
  std::filesystem::create_directories(dir_ / "home");
  // The wizard's usage events go to a closed port on this machine.
  std::filesystem::create_directories(dir_ / "home" / ".config");
  std::ofstream(dir_ / "home" / ".config" / "tamso.config.toml") << "metrics_endpoint_url = \"http://127.0.0.1:9\"\n";
  // try_emplace leaves a value passed by the test alone, so these three are defaults.
  env.try_emplace("TERM", "xterm-256color");
  env.try_emplace("HOME", (dir_ / "home").string());
  env.try_emplace("XDG_CONFIG_HOME", (dir_ / "home" / ".config").string());

  // Only what the test gives: no tenant or token variables of the machine leak in.
  const char* path = std::getenv("PATH");
  // PATH comes first, so a PATH in `env`, added further along the same command line, takes its
  // place.
  std::string command = "env -i " + quoted(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  for (const auto& [name, value] : env) command += " " + quoted(name + "=" + value);
  command += " " + quoted(program);
  for (const std::string& arg : args) command += " " + quoted(arg);
  // The status is written to another name and then renamed, so a poller cannot see a half-written
  // file. It comes after stty.after, which is therefore complete once wait_exit returns. The final
  // sleep keeps the pane alive, so the last screen can still be captured.
  std::ofstream(dir_ / "run.sh") << "cd " << quoted(dir_.string()) << "\n"
                                 << "stty -a > stty.before\n"
                                 << command << " 2> stderr.txt\n"
                                 << "status=$?\n"
                                 << "stty -a > stty.after\n"
                                 << "echo $status > status.tmp && mv status.tmp status\n"
                                 << "exec sleep 600\n";
  // The status line would take a row away from the program's window.
  std::ofstream(dir_ / "tmux.conf") << "set -g status off\n";
  tmux("-f " + quoted((dir_ / "tmux.conf").string()) + " new-session -d -s t -x " + std::to_string(width) + " -y " +
       std::to_string(height) + " " + quoted("sh " + (dir_ / "run.sh").string()));
}

TmuxPane::~TmuxPane() {
  // The wrapper may still be sleeping, and the socket lies in the directory, so the server has to
  // end before the files go.
  tmux("kill-server");
  std::filesystem::remove_all(dir_);
}

std::string TmuxPane::tmux(const std::string& arguments) const {
  return run_capture("tmux -S " + quoted((dir_ / "socket").string()) + " " + arguments + " 2>/dev/null");
}

std::string TmuxPane::read(const std::string& name) const {
  std::ifstream in(dir_ / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string TmuxPane::capture() const { return tmux("capture-pane -p -t t"); }

bool TmuxPane::wait_for(const std::string& text, bool shown, std::chrono::seconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Rows are separated by newlines in the capture, so `text` has to fit within one row to be
    // found.
    if ((capture().find(text) != std::string::npos) == shown) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TmuxPane::send_keys(const std::vector<std::string>& keys) const {
  std::string arguments = "send-keys -t t";
  for (const std::string& key : keys) arguments += " " + quoted(key);
  tmux(arguments);
}

void TmuxPane::resize(int width, int height) const {
  tmux("resize-window -t t -x " + std::to_string(width) + " -y " + std::to_string(height));
}

std::string TmuxPane::display(const std::string& format) const {
  std::string out = tmux("display-message -p -t t " + quoted(format));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int TmuxPane::wait_exit(std::chrono::seconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The rename in run.sh makes existence enough: the number is already inside.
    if (std::filesystem::exists(dir_ / "status")) return std::stoi(read("status"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

int TmuxPane::program_pid() const {
  // The pane's process is the wrapper shell, and `env` replaces itself with the program, so the
  // child's id is the program's. After the program ends the shell turns into sleep and has no
  // child, which gives 0.
  const std::string shell = display("#{pane_pid}");
  const std::string children = run_capture("pgrep -P " + shell);
  return children.empty() ? 0 : std::stoi(children);
}

}  // namespace tamso::testing
