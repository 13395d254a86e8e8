#include "container/optimize_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "container/file_io.h"
#include "container/guarded.h"
#include "container/interrupt_cleanup.h"
#include "container/optimize.h"
#include "container/optimize_plan.h"
#include "container/optimize_temporaries.h"
#include "container/reason.h"
#include "quorvane/mp4.h"

namespace quorvane::container {
namespace {

constexpr int kNameAttempts = 100;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Runs the hook for `step`; false (with the reason of the errno it set) to fail it.
bool step(const StepHook& hook, std::string_view name) {
  if (!hook || hook(name)) return true;
  return fail(reasonFromErrno(errno));
}

bool failErrno() { return fail(reasonFromErrno(errno)); }

// The file step's FileIO: pread/pwrite on a descriptor it does not own, each failure
// with its reason.
class DescriptorFile final : public FileIO {
 public:
  DescriptorFile(int fd, const StepHook& hook) : fd_(fd), hook_(hook) {}

  bool read(uint64_t offset, void* buffer, size_t n) override {
    return readAllAt(fd_, offset, buffer, n, MP4_REASON_CHANGED);  // cut short under us
  }

  bool write(uint64_t offset, const void* buffer, size_t n) override {
    return step(hook_, "write") && writeAllAt(fd_, offset, buffer, n);
  }

  // fsync, not fdatasync: the owner and mode must be durable too.
  bool barrier() override {
    if (!step(hook_, "sync")) return false;
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return failErrno();
    }
    return true;
  }

  bool truncate(uint64_t size) override {
    if (!step(hook_, "size")) return false;
    return ::ftruncate(fd_, off_t(size)) == 0 || failErrno();
  }

  std::optional<uint64_t> size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return failErrno(), std::nullopt;
    return uint64_t(st.st_size);
  }

 private:
  int fd_;
  const StepHook& hook_;
};

// The source's data runs from SEEK_DATA and SEEK_HOLE; every byte where the file
// system cannot tell.
DataRuns dataRunsOf(int fd, uint64_t fileSize) {
  return [fd, fileSize](uint64_t offset) -> std::optional<DataRun> {
    if (offset >= fileSize) return std::nullopt;
    const off_t data = ::lseek(fd, off_t(offset), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) return std::nullopt;
      return DataRun{offset, fileSize};
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return DataRun{uint64_t(data), fileSize};
    return DataRun{uint64_t(data), uint64_t(hole)};
  };
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The rewritten file while it is being made: anonymous (O_TMPFILE) until it is linked
// under a temporary name, or named from the start where the file system has no
// anonymous files. Locked from the moment it has a name, so no other run takes it for
// stale; removed on every failure.
class TemporaryFile {
 public:
  TemporaryFile(int folder, const StepHook& hook) : folder_(folder), hook_(hook) {}
  ~TemporaryFile() {
    if (!name_.empty() && !renamed_ && step(hook_, "unlink")) ::unlinkat(folder_, name_.c_str(), 0);
    guard_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool create() {
    if (!step(hook_, "create")) return false;
    // Tests stop here ("anonymous", errno EOPNOTSUPP) to take the named way.
    if (!hook_ || hook_("anonymous")) {
      fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        markTemporary(fd_);
        return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 || failErrno();
      }
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      return failErrno();
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = randomTemporaryName();
      fd_ =
          ::openat(folder_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno == EEXIST) continue;
      if (fd_ < 0) return failErrno();
      markTemporary(fd_);
      named(name);
      // Until the lock is taken another run may take the file for stale and remove
      // it; the check before the rename then refuses.
      return ::flock(fd_, LOCK_EX | LOCK_NB) == 0 || failErrno();
    }
    return fail(MP4_REASON_IO_ERROR);
  }

  // Gives an anonymous file its temporary name.
  bool link() {
    if (!name_.empty()) return true;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      if (!step(hook_, "link")) return false;
      const std::string name = randomTemporaryName();
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      int linked = ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno == ENOENT) {
        linked = ::linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH);  // no /proc
      }
      if (linked != 0 && errno == EEXIST) continue;
      if (linked != 0) return failErrno();
      named(name);
      return true;
    }
    return fail(MP4_REASON_IO_ERROR);
  }

  // The temporary name still leads to this very file: no one replaced it meanwhile.
  bool stillOurs() {
    if (!step(hook_, "check")) return false;
    struct stat own {};
    struct stat named {};
    if (::fstat(fd_, &own) != 0 ||
        ::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? fail(MP4_REASON_CHANGED) : failErrno();
    }
    return (S_ISREG(named.st_mode) && sameFile(own, named)) || fail(MP4_REASON_CHANGED);
  }

  bool renameOver(const std::string& target) {
    if (!step(hook_, "rename")) return false;
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return failErrno();
    renamed_ = true;
    guard_.reset();
    unmarkTemporary(fd_);
    return true;
  }

  int fd() const { return fd_; }

 private:
  void named(const std::string& name) {
    name_ = name;
    guard_.emplace(folder_, name_);
  }

  int folder_;
  const StepHook& hook_;
  int fd_ = -1;
  std::string name_;
  bool renamed_ = false;
  std::optional<RemovedOnInterrupt> guard_;
};

// Owner first (a chown clears the set-id bits), then mode. An owner we may not give
// refuses, unless the file already has it.
bool copyOwnerAndMode(int fd, const struct stat& original, const StepHook& hook) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return failErrno();
  if (now.st_uid != original.st_uid || now.st_gid != original.st_gid) {
    if (!step(hook, "chown")) return false;
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) return failErrno();
  }
  if (!step(hook, "chmod")) return false;
  return ::fchmod(fd, original.st_mode & 07777) == 0 || failErrno();
}

// Every extended attribute (and so the ACLs) of `from` onto `to`. One that cannot be
// set refuses, unless `to` already holds the same value (a security label the system
// gave it).
bool copyExtendedAttributes(int from, int to, const StepHook& hook) {
  const ssize_t listSize = ::flistxattr(from, nullptr, 0);
  if (listSize < 0) {
    return errno == ENOTSUP || failErrno();  // a file system without them
  }
  std::string names(size_t(listSize), '\0');
  const ssize_t got = ::flistxattr(from, names.data(), names.size());
  if (got < 0) return errno == ERANGE ? fail(MP4_REASON_CHANGED) : failErrno();
  names.resize(size_t(got));
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    if (name == kTemporaryMark) continue;
    const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
    if (valueSize < 0) return failErrno();
    std::string value(size_t(valueSize), '\0');
    const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
    if (read < 0) return errno == ERANGE ? fail(MP4_REASON_CHANGED) : failErrno();
    value.resize(size_t(read));
    if (!step(hook, "xattr")) return false;
    if (::fsetxattr(to, name, value.data(), value.size(), 0) == 0) continue;
    const int error = errno;
    std::string present(value.size() + 1, '\0');
    const ssize_t have = ::fgetxattr(to, name, present.data(), present.size());
    if (have != read || present.compare(0, value.size(), value) != 0) {
      return fail(reasonFromErrno(error));
    }
  }
  return true;
}

bool runOptimize(const std::string& path, const OptimizeOptions& options) {
  const StepHook& hook = options.hook;
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return failErrno();
  std::string folderPath(resolved);
  const size_t slash = folderPath.rfind('/');
  const std::string name = folderPath.substr(slash + 1);
  folderPath.resize(slash == 0 ? 1 : slash);
  if (name.empty()) return fail(MP4_REASON_NOT_REGULAR);

  const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return failErrno();
  const Descriptor source(
      ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!source.valid()) return failErrno();
  struct stat original {};
  if (::fstat(source.get(), &original) != 0) return failErrno();
  if (!S_ISREG(original.st_mode)) return fail(MP4_REASON_NOT_REGULAR);
  if (original.st_nlink > 1 && !options.splitHardLinks) return fail(MP4_REASON_HARD_LINKED);
  // A shared lock of the kind a save takes exclusively: no rewrite while a handle is
  // open to modify, and no save while the rewrite runs.
  if (!step(hook, "lock")) return false;
  if (!lockFile(source.get(), false)) return false;

  setTemporariesLeftAlone(options.keepStale ? 0
                                            : removeStaleTemporaries(folder.get(), original, hook));

  DescriptorFile in(source.get(), hook);
  const auto plan = planOptimize(in, options.padding);
  if (!plan) return false;

  TemporaryFile temp(folder.get(), hook);
  if (!temp.create()) return false;
  DescriptorFile out(temp.fd(), hook);
  if (!copyPlanned(*plan, in, out, dataRunsOf(source.get(), uint64_t(original.st_size))) ||
      !copyOwnerAndMode(temp.fd(), original, hook) ||
      !copyExtendedAttributes(source.get(), temp.fd(), hook) || !out.barrier() || !temp.link()) {
    return false;
  }

  // Just before the rename: the original is still the file we read, unchanged, and the
  // temporary name still leads to our file.
  struct stat now {};
  struct stat named {};
  if (::fstat(source.get(), &now) != 0 ||
      ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return failErrno();
  }
  if (!sameFile(original, named) || now.st_size != original.st_size ||
      now.st_mtim.tv_sec != original.st_mtim.tv_sec ||
      now.st_mtim.tv_nsec != original.st_mtim.tv_nsec) {
    return fail(MP4_REASON_CHANGED);
  }
  if (!temp.stillOurs() || !temp.renameOver(name)) return false;

  // Past the rename the new file is in place; only its name may not be durable yet.
  if (!step(hook, "sync-dir") || ::fsync(folder.get()) != 0) {
    return fail(MP4_REASON_NOT_DURABLE);
  }
  return true;
}

}  // namespace

bool optimizeFile(const std::string& path, const OptimizeOptions& options) {
  // A success leaves the last reason as it was.
  const MP4Reason before = MP4GetLastReason();
  setReason(MP4_REASON_NONE);
  const bool ok = guarded(false, [&] { return runOptimize(path, options); });
  if (ok) {
    setReason(before);
  } else if (MP4GetLastReason() == MP4_REASON_NONE) {
    setReason(MP4_REASON_IO_ERROR);
  }
  return ok;
}

}  // namespace quorvane::container

extern "C" bool MP4OptimizeWithFlags(const char* fileName, uint32_t flags) {
  using namespace quorvane::container;
  constexpr uint32_t kKnown = MP4_OPTIMIZE_SPLIT_HARD_LINKS | MP4_OPTIMIZE_KEEP_STALE;
  if (!fileName || (flags & ~kKnown) != 0) return fail(MP4_REASON_INVALID_ARGUMENT);
  return guarded(false, [&] {
    OptimizeOptions options;
    options.splitHardLinks = (flags & MP4_OPTIMIZE_SPLIT_HARD_LINKS) != 0;
    options.keepStale = (flags & MP4_OPTIMIZE_KEEP_STALE) != 0;
    return optimizeFile(fileName, options);
  });
}

static_assert(MP4_OPTIMIZE_MAX_PADDING == quorvane::container::kMaxPadding);

extern "C" bool MP4OptimizeWithPadding(const char* fileName, uint32_t flags, uint64_t padding) {
  using namespace quorvane::container;
  constexpr uint32_t kKnown = MP4_OPTIMIZE_SPLIT_HARD_LINKS | MP4_OPTIMIZE_KEEP_STALE;
  if (!fileName || (flags & ~kKnown) != 0 || (padding > 0 && padding < 8) ||
      padding > MP4_OPTIMIZE_MAX_PADDING) {
    return fail(MP4_REASON_INVALID_ARGUMENT);
  }
  return guarded(false, [&] {
    OptimizeOptions options;
    options.splitHardLinks = (flags & MP4_OPTIMIZE_SPLIT_HARD_LINKS) != 0;
    options.keepStale = (flags & MP4_OPTIMIZE_KEEP_STALE) != 0;
    options.padding = padding;
    return optimizeFile(fileName, options);
  });
}

extern "C" size_t MP4OptimizeRemoveStale(const char* folder) {
  using namespace quorvane::container;
  if (!folder) {
    setReason(MP4_REASON_INVALID_ARGUMENT);
    return SIZE_MAX;
  }
  return guarded(SIZE_MAX, [&]() -> size_t {
    const Descriptor dir(::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
      failErrno();
      return SIZE_MAX;
    }
    // No file is being rewritten: a device and inode no file has.
    struct stat none {};
    return removeStaleTemporaries(dir.get(), none, {});
  });
}

extern "C" bool MP4Optimize(const char* fileName) { return MP4OptimizeWithFlags(fileName, 0); }
