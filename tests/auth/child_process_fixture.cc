/*
 * Starts a program with posix_spawn, waits for it and returns its status with everything it wrote.
 * Output goes to files in a temporary directory, which are read after the child has ended. The
 * helpers that build argument and environment arrays, wait and read files can also be used on
 * their own.
 */
#include "auth/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "auth/temp_dir.h"

namespace tamso::auth::testing {

// The pointers lead into the caller's strings, so `texts` must outlive the result and stay
// unmodified while it is in use.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

std::vector<std::string> environment_lines(const std::map<std::string, std::string>& env) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : env) lines.push_back(name + "=" + value);
  return lines;
}

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int wait_for_exit(int pid) {
  int raw = 0;
  // A signal can interrupt the wait, in which case it is repeated; any other failure gives -1.
  while (::waitpid(pid, &raw, 0) < 0)
    if (errno != EINTR) return -1;
  // An exit with 3 gives 3, while a process killed by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::filesystem::path& cwd, ProcessOptions options) {
  // With files instead of pipes the child can't block on a full pipe while the parent only waits.
  TempDir streams;
  const std::string out = (streams / "out").string();
  const std::string err = (streams / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.new_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = environment_lines(env);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument must be a path to the program. It
  // returns an error number directly, zero meaning success.
  const int spawned =
      ::posix_spawn(&pid, args[0].c_str(), &actions, &attributes, c_strings(args).data(), c_strings(vars).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
  ProcessResult result;
  result.status = wait_for_exit(pid);
  result.out = read_whole_file(out);
  result.err = read_whole_file(err);
  return result;
}

}  // namespace tamso::auth::testing
