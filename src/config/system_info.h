#pragma once
// The system-information dump: program version and facts about the machine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::config {

struct DiskInfo {
  std::string name;  // the device, such as /dev/nvme0n1p2
  std::string kind;  // "HDD", "SSD" or "Unknown"
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};

/// Facts gathered at one moment; a fact that could not be determined is absent.
struct SystemInfo {
  std::optional<std::string> hostname;
  std::optional<std::string> os;
  std::optional<std::size_t> physical_cores;
  std::optional<std::size_t> logical_cpus;
  std::uint64_t memory_total = 0;
  std::uint64_t memory_free = 0;
  std::uint64_t memory_available = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_free = 0;
  std::vector<DiskInfo> disks;
};

/// The operating system as other services are told about it.
struct OsType {
  std::string name;     // the distribution's name ("Debian GNU/Linux"), else the kernel's ("Linux")
  std::string version;  // the distribution's version ("12"), else the kernel's release
};

/// Reads os-release (NAME, VERSION_ID), falling back to the kernel's name and release; a part
/// that cannot be determined is "Unknown".
OsType detect_os_type();

/// Reads the machine's facts now (host name, operating system, processors, memory, mounted disks).
SystemInfo gather_system_info();

/// A byte count in powers of 1024 with at most one decimal digit, cut off: "512 B", "1.5 KiB",
/// "1 KiB" for 1025 bytes, "1023.9 KiB" for one byte less than 1 MiB.
std::string format_size(std::uint64_t bytes);

/// The dump's lines for `version` ("CLI Version       : v0.0.13", ...) over gathered facts.
std::vector<std::string> system_info_lines(std::string_view version, const SystemInfo& info);

/// Gathers the facts and writes system_info_lines as DEBUG records under `tamso_config::config`.
void log_system_info(std::string_view version);

}  // namespace tamso::config
