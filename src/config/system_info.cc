/*
 * Collects facts about a Linux machine from /proc, /sys, os-release and a few system calls, and
 * formats them as aligned text lines. gather_system_info calls one helper per fact and fills a
 * SystemInfo; system_info_lines only formats that record, and log_system_info joins the two. A
 * source that fails leaves its fact absent, zero or "Unknown" and does not stop the others.
 * detect_os_type stands apart from the dump and shares only the os-release reading with it.
 */
#include "config/system_info.h"

#include <mntent.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "support/log.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::config {

namespace {

std::optional<std::string> read_first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  // A file whose first line is blank gives an empty string; a file with no content at all gives
  // none.
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::string> host_name() {
  std::array<char, 256> buffer{};
  // Passing one byte less than the size keeps the last zero of the buffer, so the name stays
  // terminated even if the call cuts it off without writing a terminator.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0 || buffer[0] == '\0') return std::nullopt;
  return utf8::lossy(buffer.data());
}

std::string unquote(std::string_view value) {
  // The length check keeps a lone quote character from matching itself as both opening and closing
  // quote. Just the outer pair is removed; backslash escapes inside stay as they are.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return std::string(value.substr(1, value.size() - 2));
  }
  return std::string(value);
}

// The fields of os-release; /usr/lib/os-release is its fallback location.
std::map<std::string, std::string> os_release_fields() {
  std::map<std::string, std::string> fields;
  // The first file that opens is the sole source, because the loop breaks after it; fields of the
  // two are not merged. A key repeated within the file keeps its last value.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    for (std::string line; std::getline(in, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) fields[line.substr(0, equals)] = unquote(line.substr(equals + 1));
    }
    break;
  }
  return fields;
}

std::optional<std::string> non_empty_field(const std::map<std::string, std::string>& fields, const char* name) {
  const auto found = fields.find(name);
  if (found == fields.end() || found->second.empty()) return std::nullopt;
  return utf8::lossy(found->second);
}

// The distribution's own long name, else the kernel's name and release.
std::optional<std::string> os_name() {
  if (auto pretty = non_empty_field(os_release_fields(), "PRETTY_NAME")) return pretty;
  utsname names{};
  if (::uname(&names) != 0) return std::nullopt;
  return utf8::lossy(fmt::format("{} {}", names.sysname, names.release));
}

// Distinct (package, core) pairs of /proc/cpuinfo.
std::optional<std::size_t> physical_cores() {
  std::ifstream in("/proc/cpuinfo");
  std::set<std::pair<std::string, std::string>> cores;
  std::string package, core;
  const auto value_of = [](const std::string& line) {
    const auto colon = line.find(':');
    return colon == std::string::npos ? std::string() : std::string(text::trim(line.substr(colon + 1)));
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("physical id")) package = value_of(line);
    if (line.starts_with("core id")) core = value_of(line);
    // A blank line ends the block of one logical processor. Hardware threads of one core repeat
    // the same pair, and the set folds them: 2 packages with 4 cores of 2 threads each give 16
    // blocks but 8 pairs. Blocks without a core id add nothing, so a machine that reports none
    // ends with no count.
    if (text::trim(line).empty() && !core.empty()) {
      cores.emplace(package, core);
      package.clear();
      core.clear();
    }
  }
  // Counts the last block when the input ends without a blank line after it.
  if (!core.empty()) cores.emplace(package, core);
  if (cores.empty()) return std::nullopt;
  return cores.size();
}

void read_memory(SystemInfo& info) {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    // Splitting at whitespace leaves the colon on the name, which is why the comparisons below
    // include it. "MemTotal: 2048 kB" gives 2048 * 1024 = 2097152 bytes. Names that never appear
    // leave their field at zero.
    if (!(fields >> name >> kib)) continue;
    const std::uint64_t bytes = kib * 1024;
    if (name == "MemTotal:") info.memory_total = bytes;
    if (name == "MemFree:") info.memory_free = bytes;
    if (name == "MemAvailable:") info.memory_available = bytes;
    if (name == "SwapTotal:") info.swap_total = bytes;
    if (name == "SwapFree:") info.swap_free = bytes;
  }
}

// Rotational block devices are HDDs; a partition's flag sits on its parent device.
std::string disk_kind(const std::string& device) {
  std::error_code error;
  // Resolving links first turns an alias such as a /dev/mapper entry into the kernel's device
  // name, which is the name /sys/class/block uses.
  const auto real = std::filesystem::canonical(device, error);
  if (error) return "Unknown";
  const auto block = std::filesystem::canonical("/sys/class/block" / real.filename(), error);
  if (error) return "Unknown";
  // For a partition, the resolved path looks like .../block/sda/sda1. It has no queue directory of
  // its own, so the second round reads the one of sda.
  for (const auto& dir : {block, block.parent_path()}) {
    if (auto flag = read_first_line(dir / "queue" / "rotational")) {
      if (*flag == "1") return "HDD";
      if (*flag == "0") return "SSD";
    }
  }
  return "Unknown";
}

std::vector<DiskInfo> mounted_disks() {
  std::vector<DiskInfo> disks;
  FILE* mounts = ::setmntent("/proc/mounts", "r");
  if (mounts == nullptr) return disks;
  mntent entry{};
  std::array<char, 4096> buffer{};
  while (::getmntent_r(mounts, &entry, buffer.data(), static_cast<int>(buffer.size())) != nullptr) {
    const std::string device = entry.mnt_fsname;
    // Drops mounts without a device node, such as proc and tmpfs. A device mounted at several
    // places is listed once per mount.
    if (!device.starts_with("/dev/")) continue;
    // The `struct` keyword is needed because a function of the same name hides the type.
    struct statvfs stats {};
    if (::statvfs(entry.mnt_dir, &stats) != 0) continue;
    // Both block counts are in units of f_frsize, not f_bsize. f_bavail leaves out the blocks
    // reserved for privileged users. Widening before the multiplication keeps it from overflowing
    // where the count type is narrower.
    disks.push_back(DiskInfo{utf8::lossy(device), disk_kind(device),
                             static_cast<std::uint64_t>(stats.f_blocks) * stats.f_frsize,
                             static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize});
  }
  ::endmntent(mounts);
  return disks;
}

}  // namespace

OsType detect_os_type() {
  const auto fields = os_release_fields();
  auto name = non_empty_field(fields, "NAME");
  auto version = non_empty_field(fields, "VERSION_ID");
  utsname names{};
  // Each part falls back by itself: a distribution that sets NAME but no VERSION_ID keeps its name
  // and is paired with the kernel's release.
  if ((!name || !version) && ::uname(&names) == 0) {
    if (!name) name = utf8::lossy(names.sysname);
    if (!version) version = utf8::lossy(names.release);
  }
  return {name.value_or("Unknown"), version.value_or("Unknown")};
}

SystemInfo gather_system_info() {
  SystemInfo info;
  info.hostname = host_name();
  info.os = os_name();
  info.physical_cores = physical_cores();
  // sysconf returns -1 on failure, which must not be converted to an unsigned count.
  if (const long online = ::sysconf(_SC_NPROCESSORS_ONLN); online > 0) {
    info.logical_cpus = static_cast<std::size_t>(online);
  }
  read_memory(info);
  info.disks = mounted_disks();
  return info;
}

std::string format_size(std::uint64_t bytes) {
  static constexpr std::array<std::string_view, 7> kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  std::size_t index = 0;
  unsigned __int128 unit = 1;
  // Grows the unit while the value still holds at least one of the next larger one. For 1048575
  // bytes the unit stops at 1024: whole is 1023, the remainder 1023 gives 1023 * 10 / 1024 = 9,
  // and the result is "1023.9 KiB". Integer division cuts off, so the text never rounds up to
  // "1024 KiB".
  while (index + 1 < kUnits.size() && bytes / (unit * 1024) >= 1) {
    unit *= 1024;
    ++index;
  }
  const auto whole = static_cast<std::uint64_t>(bytes / unit);
  const auto digit = static_cast<unsigned>((bytes % unit) * 10 / unit);
  if (digit == 0) return fmt::format("{} {}", whole, kUnits[index]);
  return fmt::format("{}.{} {}", whole, digit, kUnits[index]);
}

std::vector<std::string> system_info_lines(std::string_view version, const SystemInfo& info) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("CLI Version       : v{}", version));
  if (info.hostname) lines.push_back(fmt::format("Hostname          : {}", *info.hostname));
  if (info.os) lines.push_back(fmt::format("Operating System  : {}", *info.os));
  // Without a physical count the whole row is left out, even when the logical count is known.
  if (info.physical_cores) {
    std::string line = fmt::format("CPUs              : {}", *info.physical_cores);
    if (info.logical_cpus) line += fmt::format(" ({} cores)", *info.logical_cpus);
    lines.push_back(std::move(line));
  }
  lines.push_back(fmt::format("Memory            : Total {}, Free {}, Available {}", format_size(info.memory_total),
                              format_size(info.memory_free), format_size(info.memory_available)));
  // The subtraction is unsigned and would wrap to a huge number if free exceeded total, so that
  // case shows zero.
  const std::uint64_t swap_used = info.swap_total >= info.swap_free ? info.swap_total - info.swap_free : 0;
  lines.push_back(fmt::format("Swap Memory       : Total {}, Used {}", format_size(info.swap_total),
                              format_size(swap_used)));
  for (const auto& disk : info.disks) {
    lines.push_back(fmt::format("Storage {} ({}): Total {}, Free {}", disk.name, disk.kind, format_size(disk.total),
                                format_size(disk.available)));
  }
  return lines;
}

void log_system_info(std::string_view version) {
  // The facts are gathered before the first record reaches the logger, so the file reads and
  // system calls happen whatever the log level is.
  for (const auto& line : system_info_lines(version, gather_system_info())) {
    log::debug("tamso_config::config", "{}", line);
  }
}

}  // namespace tamso::config
