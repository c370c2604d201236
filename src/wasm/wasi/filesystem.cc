// wasi:filesystem: descriptors below the preopened directories. Every path goes through resolve_beneath,
// and every system call on a path is an *at call on the directory it resolved to, with the last component
// never followed by the kernel, so no path leads outside a preopen.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/try.h"
#include "wasm/wasi/host.h"
#include "wasm/wasi/sandbox.h"
#include "wasm/wasi/streams.h"

namespace tamso::wasm::wasi::detail {

namespace {

// Cases of wasi:filesystem error-code.
enum Code : uint32_t {
  // The position in this list is the number the guest receives, so the order must stay that of the
  // interface's cases; kExist, for example, is 7. Inserting a name in the middle would change the
  // meaning of all later ones.
  kAccess = 0, kWouldBlock, kAlready, kBadDescriptor, kBusy, kDeadlock, kQuota, kExist, kFileTooLarge,
  kIllegalByteSequence, kInProgress, kInterrupted, kInvalid, kIo, kIsDirectory, kLoop, kTooManyLinks,
  kMessageSize, kNameTooLong, kNoDevice, kNoEntry, kNoLock, kInsufficientMemory, kInsufficientSpace,
  kNotDirectory, kNotEmpty, kNotRecoverable, kUnsupported, kNoTty, kNoSuchDevice, kOverflow, kNotPermitted,
  kPipe, kReadOnly, kInvalidSeek, kTextFileBusy, kCrossDevice,
};

// Cases of descriptor-type.
enum Type : uint32_t {
  // Here too the position is the value sent to the guest: kDirectory is 3 and kRegularFile is 6.
  kUnknown = 0, kBlockDevice, kCharacterDevice, kDirectory, kFifo, kSymbolicLink, kRegularFile, kSocket,
};

// Translates a host errno into the guest's numbering. An errno without a case of its own becomes
// kIo, so the guest always gets a valid code.
uint32_t code_of(int error) {
  switch (error) {
    case EACCES: return kAccess;
    case EAGAIN: return kWouldBlock;
    case EALREADY: return kAlready;
    case EBADF: return kBadDescriptor;
    case EBUSY: return kBusy;
    case EDEADLK: return kDeadlock;
    case EDQUOT: return kQuota;
    case EEXIST: return kExist;
    case EFBIG: return kFileTooLarge;
    case EILSEQ: return kIllegalByteSequence;
    case EINPROGRESS: return kInProgress;
    case EINTR: return kInterrupted;
    case EINVAL: return kInvalid;
    case EISDIR: return kIsDirectory;
    case ELOOP: return kLoop;
    case EMLINK: return kTooManyLinks;
    case EMSGSIZE: return kMessageSize;
    case ENAMETOOLONG: return kNameTooLong;
    case ENODEV: return kNoDevice;
    case ENOENT: return kNoEntry;
    case ENOLCK: return kNoLock;
    case ENOMEM: return kInsufficientMemory;
    case ENOSPC: return kInsufficientSpace;
    case ENOTDIR: return kNotDirectory;
    case ENOTEMPTY: return kNotEmpty;
    case ENOTRECOVERABLE: return kNotRecoverable;
    case ENOTSUP: return kUnsupported;
    case ENOTTY: return kNoTty;
    // ENXIO and ENODEV have similar names on the guest's side but are separate cases; ENODEV is
    // kNoDevice above.
    case ENXIO: return kNoSuchDevice;
    case EOVERFLOW: return kOverflow;
    case EPERM: return kNotPermitted;
    case EPIPE: return kPipe;
    case EROFS: return kReadOnly;
    case ESPIPE: return kInvalidSeek;
    case ETXTBSY: return kTextFileBusy;
    case EXDEV: return kCrossDevice;
    default: return kIo;
  }
}

// The code travels in the err case of the function's own result, so the guest goes on running and
// can handle it. An error passed up by TRY is different: it fails the call itself.
Ret fail_code(uint32_t code) { return ret(v_err(v_enum(code))); }
Ret fail_errno(int error) { return fail_code(code_of(error)); }
// Fits calls that return 0 on success and leave the reason in errno. Nothing may run between the
// system call and this function, or errno could change.
Ret ok_errno(int rc) { return rc == 0 ? ret(v_ok()) : fail_errno(errno); }

uint32_t type_of(mode_t mode) {
  if (S_ISREG(mode)) return kRegularFile;
  if (S_ISDIR(mode)) return kDirectory;
  if (S_ISLNK(mode)) return kSymbolicLink;
  if (S_ISCHR(mode)) return kCharacterDevice;
  if (S_ISBLK(mode)) return kBlockDevice;
  if (S_ISFIFO(mode)) return kFifo;
  if (S_ISSOCK(mode)) return kSocket;
  return kUnknown;
}

Value datetime(const timespec& ts) {
  return v_record({v_u64(static_cast<uint64_t>(ts.tv_sec)), v_u32(static_cast<uint64_t>(ts.tv_nsec))});
}

// The items must follow the field order of the descriptor-stat record: type, link count, size,
// then access, modification and status-change times.
Value stat_value(const struct stat& st) {
  return v_record({v_enum(type_of(st.st_mode)), v_u64(st.st_nlink), v_u64(static_cast<uint64_t>(st.st_size)),
                   v_some(datetime(st.st_atim)), v_some(datetime(st.st_mtim)), v_some(datetime(st.st_ctim))});
}

// Folds one value into a running hash. The order of the calls matters, and the unsigned arithmetic
// wraps by design of the language, so overflow is well defined.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
  return h * 0xbf58476d1ce4e5b9u;
}

Value hash_value(const struct stat& st) {
  // The lower half depends on device, inode and size. The upper half continues from it with the
  // modification time, so rewriting a file in place at the same size changes only the upper half,
  // and renaming a file within its filesystem changes neither.
  uint64_t lower = mix(mix(mix(0, st.st_dev), st.st_ino), static_cast<uint64_t>(st.st_size));
  uint64_t upper = mix(mix(lower, static_cast<uint64_t>(st.st_mtim.tv_sec)), static_cast<uint64_t>(st.st_mtim.tv_nsec));
  return v_record({v_u64(lower), v_u64(upper)});
}

// Case 0 leaves the time as it is, case 1 takes the current time, and the remaining case carries a
// datetime. For the first two the kernel looks only at the special nanosecond value and ignores
// the seconds.
timespec new_timestamp(const Value& v) {
  if (v.index == 0) return timespec{0, UTIME_OMIT};
  if (v.index == 1) return timespec{0, UTIME_NOW};
  const Value& dt = v.items[0];
  return timespec{static_cast<time_t>(dt.items[0].u), static_cast<long>(dt.items[1].u)};
}

// True when the two sets share at least one bit, so ask for a single permission: testing kAll
// would succeed with only one of its bits granted.
bool has(FilePerms perms, FilePerms bit) { return (static_cast<uint8_t>(perms) & static_cast<uint8_t>(bit)) != 0; }
bool has(DirPerms perms, DirPerms bit) { return (static_cast<uint8_t>(perms) & static_cast<uint8_t>(bit)) != 0; }

// The descriptor `v` names, which must be a directory (else the guest gets not-directory) granting `need`.
struct DirCheck {
  // Set even when the check fails, so look at the code first.
  Descriptor* dir = nullptr;
  // Empty when the descriptor may be used; otherwise the error the guest is to get.
  std::optional<uint32_t> code;
};
// There are two levels of failure: a handle that TRY cannot resolve fails the whole call, while a
// wrong kind or a missing flag comes back as a code for the guest. All bits of `need` must be
// present, and with the default of 0 any directory passes.
Result<DirCheck> directory(State& s, const Value& v, uint32_t need = 0) {
  Descriptor* d = TRY(s.get<Descriptor>(v.handle));
  if (!d->directory) return DirCheck{d, kNotDirectory};
  if ((d->flags & need) != need) return DirCheck{d, kNotPermitted};
  return DirCheck{d, std::nullopt};
}

// The descriptor `v` names, which must be a file granting `need` (else bad-descriptor).
Result<DirCheck> file(State& s, const Value& v, uint32_t need) {
  Descriptor* d = TRY(s.get<Descriptor>(v.handle));
  // A directory is turned away only when reading or writing is needed. With a need of 0, as advise
  // uses, it passes this check.
  if (d->directory && (need & (kFlagRead | kFlagWrite))) return DirCheck{d, kIsDirectory};
  if ((d->flags & need) != need) return DirCheck{d, kBadDescriptor};
  return DirCheck{d, std::nullopt};
}

// Declares `var` and a helper named after it, and returns from the enclosing function on refusal.
// It expands to several statements, so it cannot be the unbraced body of an if, and two uses in
// one scope need different names.
#define CHECKED(var, expr)                        \
  DirCheck var##_check = TRY(expr);               \
  if (var##_check.code) return fail_code(*var##_check.code); \
  Descriptor* var = var##_check.dir

// ---- descriptor methods without a path ----

void define_file_methods(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view fs = "filesystem/types";
  // The methods borrow the descriptor, so the guest still owns its handle after the call.
  ValTypePtr self = t_borrow(ty.descriptor);
  ValTypePtr u64 = t(TypeKind::kU64);
  ValTypePtr done = t_result(nullptr, ty.fs_error_code);

  r.func(fs, "[method]descriptor.read-via-stream", {self, u64}, t_result(t_own(ty.input_stream), ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           CHECKED(d, file(s, a[0], kFlagRead));
           // The stream shares the open file and starts from its own offset, so it does not depend
           // on the descriptor resource staying in the table, and several streams can read one
           // file at different places.
           return ret(v_ok(v_own(s.add(InputStream{.file = d->fd, .pos = a[1].u}))));
         });
  r.func(fs, "[method]descriptor.write-via-stream", {self, u64}, t_result(t_own(ty.output_stream), ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           CHECKED(d, file(s, a[0], kFlagWrite));
           return ret(v_ok(v_own(s.add(OutputStream{.file = d->fd, .pos = a[1].u}))));
         });
  r.func(fs, "[method]descriptor.append-via-stream", {self}, t_result(t_own(ty.output_stream), ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           CHECKED(d, file(s, a[0], kFlagWrite));
           // No offset is given here; the append flag marks the stream instead.
           return ret(v_ok(v_own(s.add(OutputStream{.file = d->fd, .append = true}))));
         });
  r.func(fs, "[method]descriptor.advise", {self, u64, u64, ty.advice}, done, [](State& s, std::span<const Value> a) -> Ret {
    CHECKED(d, file(s, a[0], 0));
    static constexpr int kAdvice[] = {POSIX_FADV_NORMAL,   POSIX_FADV_SEQUENTIAL, POSIX_FADV_RANDOM,
                                      POSIX_FADV_WILLNEED, POSIX_FADV_DONTNEED,   POSIX_FADV_NOREUSE};
    // The remainder keeps the index inside the six-entry table, whose order must match the cases
    // of the advice type.
    int rc = posix_fadvise(d->fd->get(), static_cast<off_t>(a[1].u), static_cast<off_t>(a[2].u), kAdvice[a[3].index % 6]);
    // posix_fadvise returns the error number instead of setting errno, so ok_errno would report
    // the wrong reason here.
    return rc == 0 ? ret(v_ok()) : fail_errno(rc);
  });
  r.func(fs, "[method]descriptor.sync-data", {self}, done, [](State& s, std::span<const Value> a) -> Ret {
    // No flag is asked for, so a descriptor opened only for reading can be synced as well.
    return ok_errno(::fdatasync(TRY(s.get<Descriptor>(a[0].handle))->fd->get()));
  });
  r.func(fs, "[method]descriptor.sync", {self}, done, [](State& s, std::span<const Value> a) -> Ret {
    return ok_errno(::fsync(TRY(s.get<Descriptor>(a[0].handle))->fd->get()));
  });
  r.func(fs, "[method]descriptor.get-flags", {self}, t_result(ty.descriptor_flags, ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret { return ret(v_ok(v_flags(TRY(s.get<Descriptor>(a[0].handle))->flags))); });
  r.func(fs, "[method]descriptor.get-type", {self}, t_result(ty.descriptor_type, ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           struct stat st;
           // The kernel is asked because the descriptor itself records only whether it is a
           // directory, not which other type it has.
           if (::fstat(TRY(s.get<Descriptor>(a[0].handle))->fd->get(), &st) != 0) return fail_errno(errno);
           return ret(v_ok(v_enum(type_of(st.st_mode))));
         });
  r.func(fs, "[method]descriptor.set-size", {self, u64}, done, [](State& s, std::span<const Value> a) -> Ret {
    CHECKED(d, file(s, a[0], kFlagWrite));
    // Setting a size beyond the end extends the file with zero bytes; a smaller one cuts it.
    return ok_errno(::ftruncate(d->fd->get(), static_cast<off_t>(a[1].u)));
  });
  r.func(fs, "[method]descriptor.set-times", {self, ty.new_timestamp, ty.new_timestamp}, done,
         [](State& s, std::span<const Value> a) -> Ret {
           Descriptor* d = TRY(s.get<Descriptor>(a[0].handle));
           // Directories need the mutate flag and files the write flag. The file() helper does not
           // fit, since it would refuse a directory when write is needed and answer bad-descriptor
           // instead of not-permitted.
           if ((d->flags & (d->directory ? kFlagMutateDirectory : kFlagWrite)) == 0) return fail_code(kNotPermitted);
           // futimens expects the access time first and the modification time second, which is
           // also the order of the arguments.
           timespec times[2] = {new_timestamp(a[1]), new_timestamp(a[2])};
           return ok_errno(::futimens(d->fd->get(), times));
         });
  r.func(fs, "[method]descriptor.read", {self, u64, u64},
         t_result(t_tuple({t_list(t(TypeKind::kU8)), t(TypeKind::kBool)}), ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           CHECKED(d, file(s, a[0], kFlagRead));
           // The guest passes the length first and the offset second; read_room and pread take
           // them the other way about.
           std::vector<uint8_t> buffer(read_room(d->fd->get(), a[2].u, a[1].u));
           size_t got = 0;
           // pread may return fewer bytes than asked, so the loop goes on behind what it already
           // has until the buffer is full or the file ends.
           while (got < buffer.size()) {
             ssize_t n = ::pread(d->fd->get(), buffer.data() + got, buffer.size() - got, static_cast<off_t>(a[2].u + got));
             if (n < 0 && errno == EINTR) continue;
             if (n < 0) return fail_errno(errno);
             if (n == 0) break;
             got += static_cast<size_t>(n);
           }
           // The end is reached when the file held less than was asked for.
           bool end = got < std::min(a[1].u, kMaxRead);
           // If 30 bytes came back for a request of 100, 30 is below 100 and the end is reported.
           // If exactly 100 came back the end is not reported, even when the file stops there; the
           // next read then gets 0 bytes and reports it.
           buffer.resize(got);
           return ret(v_ok(v_tuple({v_bytes(std::move(buffer)), v_bool(end)})));
         });
  r.func(fs, "[method]descriptor.write", {self, t_list(t(TypeKind::kU8)), u64}, t_result(u64, ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           CHECKED(d, file(s, a[0], kFlagWrite));
           // Declared outside the loop because `bytes` may point into it and must stay valid until
           // the last write.
           std::string scratch;
           std::string_view bytes = bytes_of(a[1], scratch);
           size_t done = 0;
           while (done < bytes.size()) {
             ssize_t n = ::pwrite(d->fd->get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(a[2].u + done));
             if (n < 0 && errno == EINTR) continue;
             if (n < 0) return fail_errno(errno);
             done += static_cast<size_t>(n);
           }
           // The loop ends normally only when all bytes are written, so a success reports the full
           // length and an empty list gives 0.
           return ret(v_ok(v_u64(done)));
         });
  r.func(fs, "[method]descriptor.stat", {self}, t_result(ty.descriptor_stat, ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           struct stat st;
           if (::fstat(TRY(s.get<Descriptor>(a[0].handle))->fd->get(), &st) != 0) return fail_errno(errno);
           return ret(v_ok(stat_value(st)));
         });
  r.func(fs, "[method]descriptor.is-same-object", {self, self}, t(TypeKind::kBool),
         [](State& s, std::span<const Value> a) -> Ret {
           struct stat x, y;
           // The function has no error case, so if either descriptor cannot be examined the two
           // count as different.
           if (::fstat(TRY(s.get<Descriptor>(a[0].handle))->fd->get(), &x) != 0 ||
               ::fstat(TRY(s.get<Descriptor>(a[1].handle))->fd->get(), &y) != 0)
             return ret(v_bool(false));
           // Inode numbers are unique only within one device, so both must agree.
           return ret(v_bool(x.st_dev == y.st_dev && x.st_ino == y.st_ino));
         });
  r.func(fs, "[method]descriptor.metadata-hash", {self}, t_result(ty.metadata_hash_value, ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           struct stat st;
           if (::fstat(TRY(s.get<Descriptor>(a[0].handle))->fd->get(), &st) != 0) return fail_errno(errno);
           return ret(v_ok(hash_value(st)));
         });
}

// ---- directory reads ----

uint32_t entry_type(DIR* dir, const dirent& entry) {
  // Uses the type that came with the entry, which saves a system call per name. Some filesystems
  // do not supply it, and those entries are looked up in the default branch without following
  // links.
  switch (entry.d_type) {
    case DT_REG: return kRegularFile;
    case DT_DIR: return kDirectory;
    case DT_LNK: return kSymbolicLink;
    case DT_CHR: return kCharacterDevice;
    case DT_BLK: return kBlockDevice;
    case DT_FIFO: return kFifo;
    case DT_SOCK: return kSocket;
    default: {
      struct stat st;
      // The entry may be removed between the listing and this lookup; it is then listed as unknown
      // and the listing goes on.
      if (::fstatat(dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return kUnknown;
      return type_of(st.st_mode);
    }
  }
}

void define_directory_reads(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view fs = "filesystem/types";
  r.resource(fs, "directory-entry-stream", ty.directory_entry_stream);
  r.func(fs, "[method]descriptor.read-directory", {t_borrow(ty.descriptor)},
         t_result(t_own(ty.directory_entry_stream), ty.fs_error_code), [](State& s, std::span<const Value> a) -> Ret {
           CHECKED(d, directory(s, a[0], kFlagRead));
           // A stream of its own, so that every listing starts at the beginning.
           int fd = ::openat(d->fd->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
           if (fd < 0) return fail_errno(errno);
           DIR* dir = ::fdopendir(fd);
           // On success the directory stream owns the descriptor. On failure it does not, so it
           // must be closed here.
           if (!dir) {
             // Saved first because close may overwrite errno.
             int error = errno;
             ::close(fd);
             return fail_errno(error);
           }
           return ret(v_ok(v_own(s.add(DirectoryStream{std::unique_ptr<DIR, DirDeleter>(dir)}))));
         });
  r.func(fs, "[method]directory-entry-stream.read-directory-entry", {t_borrow(ty.directory_entry_stream)},
         t_result(t_option(ty.directory_entry), ty.fs_error_code), [](State& s, std::span<const Value> a) -> Ret {
           DIR* dir = TRY(s.get<DirectoryStream>(a[0].handle))->dir.get();
           while (true) {
             // readdir returns null both at the end and on an error, and only errno tells them
             // apart. It does not reset errno at the end, so a value left by an earlier call would
             // look like a failed listing.
             errno = 0;
             dirent* entry = ::readdir(dir);
             if (!entry) return errno ? fail_errno(errno) : ret(v_ok(v_none()));
             std::string_view name = entry->d_name;
             // The entries for the directory itself and its parent are left out, so the loop moves
             // on to the next name.
             if (name == "." || name == "..") continue;
             return ret(v_ok(v_some(v_record({v_enum(entry_type(dir, *entry)), v_string(std::string(name))}))));
           }
         });
}

// ---- methods on paths ----

constexpr uint32_t kSymlinkFollow = 1;
// Each value is one bit of the guest's open-flags argument; creating a file that must not exist
// yet is 1 + 4 = 5.
enum OpenFlag : uint32_t { kCreate = 1, kOpenDirectory = 2, kExclusive = 4, kTruncate = 8 };

// Checks the request against the parent's rights before any path is touched, then resolves the
// path, opens it, and derives the child's rights. A child never gets the right to mutate a
// directory if its parent lacks it.
Ret open_at(State& s, std::span<const Value> a) {
  CHECKED(parent, directory(s, a[0]));
  uint32_t open = a[3].bits, wanted = a[4].bits;
  bool read = wanted & kFlagRead, write = wanted & kFlagWrite;
  if ((open & kCreate) && !(parent->flags & kFlagMutateDirectory)) return fail_code(kNotPermitted);
  if ((wanted & kFlagMutateDirectory) && !(parent->flags & kFlagMutateDirectory)) return fail_code(kNotPermitted);
  // Truncating destroys content, so it needs the write permission even when the descriptor is not
  // requested for writing.
  if ((write || (open & kTruncate)) && !has(parent->file_perms, FilePerms::kWrite)) return fail_code(kNotPermitted);
  if (read && !has(parent->file_perms, FilePerms::kRead)) return fail_code(kNotPermitted);

  // If following was asked for, links are followed here in user code; the name that comes back is
  // then opened without following.
  auto at = resolve_beneath(parent->fd->get(), a[2].text, a[1].bits & kSymlinkFollow);
  if (!at) return fail_errno(at.error());
  // Should the last component become a symbolic link after it was resolved, O_NOFOLLOW makes the
  // open fail instead of leaving the preopen. O_NOCTTY keeps a terminal device from becoming the
  // process's controlling terminal.
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  if (open & kCreate) flags |= O_CREAT;
  if (open & kExclusive) flags |= O_EXCL;
  if (open & kTruncate) flags |= O_TRUNC;
  if (open & kOpenDirectory) flags |= O_DIRECTORY;
  // A request for neither reading nor writing still opens for reading, since an access mode is
  // required. The child's flags then lack kFlagRead, so file() refuses reads through it.
  flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (wanted & kFlagFileIntegritySync) flags |= O_SYNC;
  if (wanted & kFlagDataIntegritySync) flags |= O_DSYNC;
  if (wanted & kFlagRequestedWriteSync) flags |= O_RSYNC;
  int fd = ::openat(at->dir, at->name.c_str(), flags, 0666);
  if (fd < 0) return fail_errno(errno);
  // Ownership is taken before fstat, so the early return below does not lose the descriptor.
  auto owned = std::make_shared<UniqueFd>(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail_errno(errno);
  // The file permissions pass down unchanged, so a file opened several directories deep is still
  // bound by those of the preopen.
  Descriptor child{owned, S_ISDIR(st.st_mode), 0, parent->file_perms};
  if (child.directory) {
    // What lies below a directory is reachable with the permissions of the directory it was opened from.
    child.flags = kFlagRead | (parent->flags & kFlagMutateDirectory);
  } else {
    // The mutate flag has no meaning for a file and is dropped; the other requested flags are
    // kept, and get-flags reports them.
    child.flags = wanted & ~static_cast<uint32_t>(kFlagMutateDirectory);
  }
  return ret(v_ok(v_own(s.add(std::move(child)))));
}

// Resolves the path argument `path` below the directory descriptor argument `dir`.
#define RESOLVED(var, dir_value, path, follow, need)                 \
  CHECKED(var##_dir, directory(s, dir_value, need));                 \
  auto var = resolve_beneath(var##_dir->fd->get(), path, follow);    \
  if (!var) return fail_errno(var.error())

void define_path_methods(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view fs = "filesystem/types";
  ValTypePtr self = t_borrow(ty.descriptor);
  ValTypePtr str = t(TypeKind::kString);
  ValTypePtr done = t_result(nullptr, ty.fs_error_code);

  r.func(fs, "[method]descriptor.open-at", {self, ty.path_flags, str, ty.open_flags, ty.descriptor_flags},
         t_result(t_own(ty.descriptor), ty.fs_error_code), open_at);
  r.func(fs, "[method]descriptor.create-directory-at", {self, str}, done, [](State& s, std::span<const Value> a) -> Ret {
    RESOLVED(at, a[0], a[1].text, false, kFlagMutateDirectory);
    // The mode is the widest one and is narrowed by the process's umask.
    return ok_errno(::mkdirat(at->dir, at->name.c_str(), 0777));
  });
  r.func(fs, "[method]descriptor.stat-at", {self, ty.path_flags, str}, t_result(ty.descriptor_stat, ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           RESOLVED(at, a[0], a[2].text, a[1].bits & kSymlinkFollow, 0);
           struct stat st;
           // Links are not followed here even if the guest asked for it, because resolve_beneath
           // has already done so. Letting the kernel follow one could lead outside the preopen.
           if (::fstatat(at->dir, at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
           return ret(v_ok(stat_value(st)));
         });
  r.func(fs, "[method]descriptor.set-times-at", {self, ty.path_flags, str, ty.new_timestamp, ty.new_timestamp}, done,
         [](State& s, std::span<const Value> a) -> Ret {
           RESOLVED(at, a[0], a[2].text, a[1].bits & kSymlinkFollow, kFlagMutateDirectory);
           timespec times[2] = {new_timestamp(a[3]), new_timestamp(a[4])};
           return ok_errno(::utimensat(at->dir, at->name.c_str(), times, AT_SYMLINK_NOFOLLOW));
         });
  r.func(fs, "[method]descriptor.link-at", {self, ty.path_flags, str, self, str}, done,
         [](State& s, std::span<const Value> a) -> Ret {
           RESOLVED(from, a[0], a[2].text, a[1].bits & kSymlinkFollow, kFlagMutateDirectory);
           // Both directories must grant mutation. The two names keep the variables declared by
           // the macros apart.
           RESOLVED(to, a[3], a[4].text, false, kFlagMutateDirectory);
           // With flags of 0 a source that is a symbolic link is not followed: the new name refers
           // to the link itself.
           return ok_errno(::linkat(from->dir, from->name.c_str(), to->dir, to->name.c_str(), 0));
         });
  r.func(fs, "[method]descriptor.readlink-at", {self, str}, t_result(str, ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           RESOLVED(at, a[0], a[1].text, false, 0);
           std::string target(4096, '\0');
           ssize_t n = ::readlinkat(at->dir, at->name.c_str(), target.data(), target.size());
           if (n < 0) return fail_errno(errno);
           // readlinkat returns the length and writes no terminator, so the buffer is cut to that
           // length.
           target.resize(static_cast<size_t>(n));
           return ret(v_ok(v_string(std::move(target))));
         });
  r.func(fs, "[method]descriptor.remove-directory-at", {self, str}, done, [](State& s, std::span<const Value> a) -> Ret {
    RESOLVED(at, a[0], a[1].text, false, kFlagMutateDirectory);
    // AT_REMOVEDIR makes the call act like rmdir, which refuses a directory that still has
    // entries.
    return ok_errno(::unlinkat(at->dir, at->name.c_str(), AT_REMOVEDIR));
  });
  r.func(fs, "[method]descriptor.rename-at", {self, str, self, str}, done, [](State& s, std::span<const Value> a) -> Ret {
    RESOLVED(from, a[0], a[1].text, false, kFlagMutateDirectory);
    RESOLVED(to, a[2], a[3].text, false, kFlagMutateDirectory);
    // An existing file at the target is replaced. If the two directories lie on different
    // filesystems the kernel answers EXDEV, which the guest sees as kCrossDevice.
    return ok_errno(::renameat(from->dir, from->name.c_str(), to->dir, to->name.c_str()));
  });
  r.func(fs, "[method]descriptor.symlink-at", {self, str, str}, done, [](State& s, std::span<const Value> a) -> Ret {
    // A link to an absolute path could never be followed inside the preopen; refuse to make one.
    if (a[1].text.starts_with('/')) return fail_code(kNotPermitted);
    // c_str() below would end at a zero byte and silently make a link to a shorter target than the
    // guest named.
    if (a[1].text.find('\0') != std::string::npos) return fail_code(kInvalid);
    RESOLVED(at, a[0], a[2].text, false, kFlagMutateDirectory);
    // A relative target is stored as written, even with ".." in it; it is judged when a later path
    // is resolved through the link.
    return ok_errno(::symlinkat(a[1].text.c_str(), at->dir, at->name.c_str()));
  });
  r.func(fs, "[method]descriptor.unlink-file-at", {self, str}, done, [](State& s, std::span<const Value> a) -> Ret {
    RESOLVED(at, a[0], a[1].text, false, kFlagMutateDirectory);
    // Without AT_REMOVEDIR the call refuses directories, and a symbolic link is removed itself,
    // not its target.
    return ok_errno(::unlinkat(at->dir, at->name.c_str(), 0));
  });
  r.func(fs, "[method]descriptor.metadata-hash-at", {self, ty.path_flags, str},
         t_result(ty.metadata_hash_value, ty.fs_error_code), [](State& s, std::span<const Value> a) -> Ret {
           RESOLVED(at, a[0], a[2].text, a[1].bits & kSymlinkFollow, 0);
           struct stat st;
           if (::fstatat(at->dir, at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
           return ret(v_ok(hash_value(st)));
         });
}

}  // namespace

void define_filesystem(Registrar& r) {
  const Types& ty = r.types;
  r.resource("filesystem/types", "descriptor", ty.descriptor);
  define_file_methods(r);
  define_directory_reads(r);
  define_path_methods(r);
  r.func("filesystem/types", "filesystem-error-code", {t_borrow(ty.error)}, t_option(ty.fs_error_code),
         [](State& s, std::span<const Value> a) -> Ret {
           IoError* error = TRY(s.get<IoError>(a[0].handle));
           // Zero means the stream error has no errno behind it, so there is no filesystem code to
           // report.
           if (error->errno_value == 0) return ret(v_none());
           return ret(v_some(v_enum(code_of(error->errno_value))));
         });
  r.func("filesystem/preopens", "get-directories", {}, t_list(t_tuple({t_own(ty.descriptor), t(TypeKind::kString)})),
         [](State& s, std::span<const Value>) -> Ret {
           std::vector<Value> dirs;
           for (const Preopen& p : s.preopens) {
             // Only the directory permissions become descriptor flags. The file permissions travel
             // beside them and are applied in open_at when something below is opened.
             uint32_t flags = 0;
             if (has(p.dir_perms, DirPerms::kRead)) flags |= kFlagRead;
             if (has(p.dir_perms, DirPerms::kMutate)) flags |= kFlagMutateDirectory;
             // Each call creates new descriptors that share the preopen's open directory, so
             // dropping one does not take the directory from the others.
             uint32_t rep = s.add(Descriptor{p.dir, true, flags, p.file_perms});
             dirs.push_back(v_tuple({v_own(rep), v_string(p.guest)}));
           }
           return ret(Value::from_items(TypeKind::kList, std::move(dirs)));
         });
}

}  // namespace tamso::wasm::wasi::detail
