#pragma once
// One structured logging facility for every program: records with a level, a target (the module
// path, or "plugin{name=NAME}" for a plug-in's own records), a message and named fields, passed
// through a directive filter to the installed outputs.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tamso::log {

/// Levels from the most to the least verbose.
enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

/// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view level_name(Level level);

/// Reads a level name in any letter case ("warn", "WARN", "Warn"); "warning" is accepted too.
std::optional<Level> parse_level(std::string_view text);

/// One named field of a record; values are already rendered as text.
struct Field {
  std::string name;
  std::string value;
};
using Fields = std::vector<Field>;

struct Record {
  Level level = Level::Info;
  std::string target;
  std::string message;
  Fields fields;
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
};

/// The target under which a plug-in's own records are written.
std::string plugin_target(std::string_view plugin_name);

/// The default line format: time stamp (UTC, microseconds), level, target, message, fields.
/// Colour codes only when `colour` is set; the line ends with "\n".
std::string format_record(const Record& record, bool colour);

/// An output of the logger. Implementations must be safe to call from several threads.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Record& record) = 0;
};

/// Writes formatted lines to standard error (or another stream), with colour when asked.
std::unique_ptr<Sink> make_console_sink(std::FILE* stream, bool colour);

/// True when NO_COLOR is set to a non-empty value.
bool no_color_requested();

}  // namespace tamso::log
