/*
 * Names and marks the temporary files of a rewrite and clears away those left behind. The mark is
 * an extended attribute built from the file's own device and inode, and the same helper formats it
 * for writing and for checking. The cleanup walks a folder, judges each file with a matching name
 * through an open descriptor, and unlinks it while that descriptor still holds the lock. The count
 * of files left alone is kept per thread: one call stores it and the C call at the end reads it.
 */
#include "container/optimize_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "quorvane/mp4.h"

namespace quorvane::container {
namespace {

constexpr std::string_view kTempPrefix = ".quorvane-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTempRandom = 12;

thread_local size_t leftAlone = 0;

// Device and inode in decimal: device 2049 and inode 77 give "2049:77".
std::string markOf(const struct stat& st) {
  return std::to_string(uint64_t(st.st_dev)) + ":" + std::to_string(uint64_t(st.st_ino));
}

// The file at `fd` carries the mark of its own device and inode.
bool markedAsItself(int fd, const struct stat& st) {
  const std::string want = markOf(st);
  // One byte more than the expected mark, so a longer attribute gives another length or an error
  // and cannot match by its beginning.
  std::string value(want.size() + 1, '\0');
  const ssize_t got = ::fgetxattr(fd, kTemporaryMark.data(), value.data(), value.size());
  return got == ssize_t(want.size()) && value.compare(0, want.size(), want) == 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class Listing {
 public:
  explicit Listing(int folder) {
    // closedir closes the descriptor it was given, so the listing takes a duplicate and the
    // caller's `folder` stays open. Both share one read position, which is why the listing is
    // rewound before it is read.
    const int fd = ::dup(folder);
    if (fd < 0) return;
    dir_ = ::fdopendir(fd);
    if (!dir_) ::close(fd);
  }
  ~Listing() {
    if (dir_) ::closedir(dir_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_ = nullptr;
};

// Ours may be removed, NotOurs is counted, InUse is neither.
enum class Verdict { Ours, InUse, NotOurs };

// Whether `name` in `folder` is a temporary file a run of ours made and left: the
// checks on the open file, then that the name still leads to it.
Verdict judge(int folder, const char* name, const struct stat& source, int& fd) {
  // O_NONBLOCK keeps a FIFO of that name from holding up the open. The caller closes `fd` whatever
  // the verdict, and that drops the lock.
  fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return Verdict::NotOurs;
  if (sameFile(st, source)) return Verdict::InUse;  // the file being rewritten
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
      !markedAsItself(fd, st)) {
    return Verdict::NotOurs;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Verdict::InUse;
  // The unlink goes by name, so the name is looked up again once the lock is held.
  struct stat named {};
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st, named)) {
    return Verdict::InUse;  // replaced meanwhile: not judged
  }
  return Verdict::Ours;
}

}  // namespace

bool isTemporaryName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandom + kTempSuffix.size() ||
      name.substr(0, kTempPrefix.size()) != kTempPrefix ||
      name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) {
    return false;
  }
  for (char c : name.substr(kTempPrefix.size(), kTempRandom)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string randomTemporaryName() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kTempRandom];
  if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
    // Without the kernel's source, the clock and the process make it unlikely to clash;
    // O_EXCL and linkat refuse a clash in any case.
    uint64_t seed = uint64_t(::getpid()) * 0x9e3779b97f4a7c15ull ^ uint64_t(::time(nullptr));
    for (unsigned char& c : random) {
      // The top byte is used because the low bits of such a generator repeat after short periods.
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      c = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string name(kTempPrefix);
  // The array's size includes its closing zero, hence the minus one.
  for (unsigned char c : random) name += kAlphabet[c % (sizeof kAlphabet - 1)];
  name += kTempSuffix;
  return name;
}

void markTemporary(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const std::string mark = markOf(st);
  ::fsetxattr(fd, kTemporaryMark.data(), mark.data(), mark.size(), 0);
}

void unmarkTemporary(int fd) { ::fremovexattr(fd, kTemporaryMark.data()); }

size_t removeStaleTemporaries(int folder, const struct stat& source, const StepHook& hook) {
  const Listing listing(folder);
  if (!listing.get()) return 0;
  ::rewinddir(listing.get());
  size_t left = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!isTemporaryName(entry->d_name)) continue;
    int fd = -1;
    const Verdict verdict = judge(folder, entry->d_name, source, fd);
    // An empty hook allows the removal; one that returns false keeps the file, which is not
    // counted.
    if (verdict == Verdict::Ours && (!hook || hook("clean"))) {
      ::unlinkat(folder, entry->d_name, 0);
    }
    if (verdict == Verdict::NotOurs) ++left;
    if (fd >= 0) ::close(fd);
  }
  return left;
}

void setTemporariesLeftAlone(size_t count) { leftAlone = count; }

}  // namespace quorvane::container

extern "C" size_t MP4OptimizeLeftAlone(void) { return quorvane::container::leftAlone; }
