/*
 * Runs a program to its end with posix_spawn and returns its exit status and output. Both output
 * streams go to files in the working directory instead of pipes, so a long output cannot block the
 * child while the parent sits in waitpid. The files are read back after the child is gone.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "program_runner.h"

namespace tamso::testing {

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                       const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> variables{{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                                               {"HOME", directory},
                                               {"XDG_CONFIG_HOME", directory + "/.config"},
                                               {"NO_COLOR", "1"}};
  for (const auto& [name, value] : env) {
    if (value.empty())
      variables.erase(name);
    else
      variables[name] = value;
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : variables) env_texts.push_back(name + "=" + value);
  // These pointers aim into `env_texts`, which must be complete by now: adding to it later could
  // move the strings. The same holds for `words` and `argv`.
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::string out_path = directory + "/.stdout", err_path = directory + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added. Opening before the change of directory means
  // both paths resolve from the caller's directory, just as slurp resolves them afterwards.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  ProgramRun run;
  pid_t pid = 0;
  // `program` is used as a path, without a search through PATH. When the spawn fails, the status
  // stays at -1.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is reported the way a shell does it: signal 11 gives 139.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

}  // namespace tamso::testing
