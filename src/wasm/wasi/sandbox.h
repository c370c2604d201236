#pragma once
// Path resolution confined to a directory: the guest's paths never lead outside its preopens.

#include <expected>
#include <string>
#include <string_view>

#include "support/unique_fd.h"

namespace tamso::wasm::wasi {

/// Where a path leads below a directory: the directory holding its last component, and that name
/// ("." when the path names the directory itself).
struct Resolved {
  UniqueFd owned;  ///< the holding directory when it is not the base itself
  int dir = -1;
  std::string name;
};

/// Resolves `path` below the directory `base` one component at a time, following symbolic links itself
/// (the last component's only when `follow_last`), so that the kernel never follows one. Fails with an
/// errno value: EPERM for an absolute path, a ".." above `base` or a link to an absolute path; ELOOP after
/// too many links; ENOENT, ENOTDIR and the like from the walk. A last component that does not exist is
/// not an error: callers may be about to create it.
std::expected<Resolved, int> resolve_beneath(int base, std::string_view path, bool follow_last);

}  // namespace tamso::wasm::wasi
