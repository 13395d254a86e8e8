#include "file_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quorvane/reason.h"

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

// What the path shows when the library has not said why it failed.
std::string reasonFromPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return MP4ReasonText(MP4_REASON_NOT_FOUND);
    if (errno == EACCES) return MP4ReasonText(MP4_REASON_PERMISSION_DENIED);
    return std::strerror(errno);
  }
  if (::access(path.c_str(), R_OK) != 0) return MP4ReasonText(MP4_REASON_PERMISSION_DENIED);
  return MP4ReasonText(MP4_REASON_NOT_MP4);
}

}  // namespace

std::optional<std::string> pathProblem(const std::string& path) {
  const size_t nul = path.find('\0');
  if (nul == std::string::npos) return std::nullopt;
  return "the file name \"" + path.substr(0, nul) + "\" is followed by a NUL byte";
}

std::optional<std::string> checkFile(const std::string& path, Access access) {
  if (auto problem = pathProblem(path)) return problem;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;  // the library says why
  if (S_ISDIR(info.st_mode)) return cannotOpen(path, "is a directory");
  if (!S_ISREG(info.st_mode)) return cannotOpen(path, MP4ReasonText(MP4_REASON_NOT_REGULAR));
  if (access == Access::Write && ::access(path.c_str(), R_OK) == 0 &&
      ::access(path.c_str(), W_OK) != 0) {
    return path + " is read-only";
  }
  return std::nullopt;
}

std::string openFailure(const std::string& path) {
  const MP4Reason reason = MP4GetLastReason();
  if (reason == MP4_REASON_NONE) return cannotOpen(path, reasonFromPath(path));
  if (reason == MP4_REASON_BUSY) return path + " is being saved by another program";
  return cannotOpen(path, MP4ReasonText(reason));
}

std::string saveFailure(const std::string& path, MP4Reason reason) {
  switch (reason) {
    case MP4_REASON_NONE:
      return "cannot write " + path + ": the save failed; the file is as it was";
    case MP4_REASON_BUSY:
      return path + " is being saved by another program";
    case MP4_REASON_NOT_DURABLE:
      return path + ": " + MP4ReasonText(reason);
    case MP4_REASON_CHANGED:
      return "cannot write " + path + ": " + MP4ReasonText(reason) + "; nothing was saved";
    case MP4_REASON_FRAGMENTED:
      return "cannot write " + path + ": " + MP4ReasonText(reason) +
             "; the file is as it was. quorvane optimize " +
             (!path.empty() && path[0] == '-' ? "-- " : "") + path +
             " makes room (or set --optimize, which saves after it)";
    default:
      return "cannot write " + path + ": " + MP4ReasonText(reason) + "; the file is as it was";
  }
}

std::shared_ptr<MP4Metadata> openRecord(const std::string& path, Access access,
                                        std::string& error) {
  if (auto problem = checkFile(path, access)) {
    error = *problem;
    return nullptr;
  }
  auto record = MP4Metadata::initWithFileURL(FileURL::fromPath(path));
  if (!record) error = openFailure(path);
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
