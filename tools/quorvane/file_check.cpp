#include "file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvane::tool {

namespace {

std::string cannotOpen(const std::string& path, const std::string& reason) {
  return "cannot open " + path + ": " + reason;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> checkFile(const std::string& path, Access access) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return cannotOpen(path, "no such file");
    if (errno == EACCES) return cannotOpen(path, "permission denied");
    return cannotOpen(path, std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) return cannotOpen(path, "is a directory");
  if (!S_ISREG(info.st_mode)) return cannotOpen(path, "not a regular file");
  if (::access(path.c_str(), R_OK) != 0) return cannotOpen(path, "permission denied");
  if (access == Access::Write && ::access(path.c_str(), W_OK) != 0) {
    return path + " is read-only";
  }
  return std::nullopt;
}

std::shared_ptr<MP4Metadata> openRecord(const std::string& path, Access access,
                                        std::string& error) {
  if (auto problem = checkFile(path, access)) {
    error = *problem;
    return nullptr;
  }
  auto record = MP4Metadata::initWithFileURL(FileURL::fromPath(path));
  if (!record) error = cannotOpen(path, "not an MPEG-4 file");
  return record;
}

// Used by optimize, which writes a temporary file beside the original.
std::optional<std::string> checkFolderWritable(const std::string& path) {
  const std::string folder = folderOf(path);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot optimize " + path + ": its folder is read-only";
  }
  return std::nullopt;
}

}  // namespace quorvane::tool
