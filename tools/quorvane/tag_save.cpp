#include "tag_save.h"

#include "box_order.h"
#include "decimal.h"
#include "file_check.h"
#include "folder_cleanups.h"
#include "open_files.h"
#include "tag_json.h"
#include "tag_text.h"

namespace quorvane::tool {

namespace {

std::string optimizeCommand(const std::string& path) {
  return "quorvane optimize " + std::string(!path.empty() && path[0] == '-' ? "-- " : "") + path;
}

std::vector<ListedField> listing(const TagFile& file) {
  return listedFields(tagsJSON(file, ""), false);
}

// The boxes a save of the XMP packet's change writes, as --dry-run tells them.
std::string xmpBoxesText(const std::vector<XmpBox>& boxes) {
  if (boxes.empty()) return "";
  std::string out = "  xmp boxes:";
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const XmpBox& box = boxes[i];
    out += i ? ", " : " ";
    switch (box.change) {
      case XmpBoxChange::Added:
        out += box.path + (box.empty ? " added empty" : " added");
        break;
      case XmpBoxChange::Rewritten:
        out += box.path + (box.empty ? " emptied" : " rewritten");
        break;
      case XmpBoxChange::Removed:
        out += box.path + " removed";
        break;
      case XmpBoxChange::MadeFree:
        out += "top-level " + box.path + " at byte " + std::to_string(box.offset) + " made free";
        break;
    }
  }
  return out + "\n";
}

// Files saved together: each holds a descriptor until its group is saved, and the
// images its edit stores. While a group commits, each file holds its images about three
// times (in the item, in the new moov, in the block the commit writes), which the bound
// counts.
constexpr std::size_t kFilesPerSave = 256;
constexpr std::size_t kHeldImageBytesPerSave = std::size_t(256) << 20;
constexpr std::size_t kImageCopiesPerSave = 3;

// An edited file waiting for its save.
struct PendingSave {
  TagFile file;
  std::optional<bool> firstBefore;  // whether it started with its metadata
  TagEdit edit;                     // made again after an optimize, for --optimize
};

// editTags up to the save: the outcome when it ends before one.
std::variant<Outcome, PendingSave> openAndEdit(const std::string& path,
                                               const SaveSettings& settings, const TagEdit& edit) {
  std::string error;
  auto file = openTags(path, OpenMode::Edit, error);
  if (!file) return Outcome{false, "", error, {}};
  const std::optional<bool> firstBefore = settings.optimize || settings.dryRun
                                              ? std::nullopt
                                              : std::optional<bool>(file->metadataFirst());
  if (settings.dryRun) {
    const auto before = listing(*file);
    auto problem = edit(*file);
    const auto after = listing(*file);
    const std::string boxes = problem ? "" : xmpBoxesText(file->xmpBoxes());
    file->close();
    if (problem) return Outcome{false, "", "cannot change " + path + ": " + *problem, {}};
    return Outcome{true, changesText(before, after, path) + boxes, "", {}};
  }
  if (auto problem = edit(*file)) {
    file->close();
    return Outcome{
        false, "", "cannot change " + path + ": " + *problem + "; the file is as it was", {}};
  }
  return PendingSave{std::move(*file), firstBefore, edit};
}

std::string optimizeFailure(const std::string& path) {
  const MP4Reason reason = MP4GetLastReason();
  return "cannot optimize " + path + ": " +
         (reason == MP4_REASON_NONE ? "the rewrite failed" : MP4ReasonText(reason)) +
         "; the file is as it was";
}

// The rewrite of --optimize, its folder's stale temporary files seen to once per run;
// a note on what was left there goes to `notes`.
bool rewrite(const std::string& path, const SaveSettings& settings, FolderCleanups& cleanups,
             std::vector<std::string>& notes) {
  std::optional<std::string> note;
  const uint32_t flags = cleanups.rewriteFlags(path, note);
  if (note) notes.push_back(std::move(*note));
  return optimizeWithPadding(path, settings.padding, flags);
}

// A fragmented file without room for its metadata, under --optimize: the rewrite makes
// the room, and the edit is made again on the rewritten file.
Outcome optimizeThenEdit(const std::string& path, const SaveSettings& settings, const TagEdit& edit,
                         FolderCleanups& cleanups) {
  std::vector<std::string> notes;
  if (!rewrite(path, settings, cleanups, notes)) {
    return {false, "", optimizeFailure(path), std::move(notes)};
  }
  auto started = openAndEdit(path, settings, edit);
  Outcome outcome;
  if (auto* ended = std::get_if<Outcome>(&started)) {
    outcome = std::move(*ended);
  } else if (const Status saved = std::get<PendingSave>(started).file.save(); !saved) {
    outcome = {false, "", saveFailure(path, saved.reason), {}};
  }
  outcome.notes.insert(outcome.notes.begin(), notes.begin(), notes.end());
  return outcome;
}

// editTags after the save.
Outcome afterSave(const std::string& path, const SaveSettings& settings,
                  std::optional<bool> firstBefore, Status saved, const TagEdit& edit,
                  FolderCleanups& cleanups) {
  if (!saved && saved.reason == MP4_REASON_FRAGMENTED && settings.optimize) {
    return optimizeThenEdit(path, settings, edit, cleanups);
  }
  if (!saved) return {false, "", saveFailure(path, saved.reason), {}};
  Outcome outcome;
  if (settings.optimize) {
    if (!rewrite(path, settings, cleanups, outcome.notes)) {
      const MP4Reason reason = MP4GetLastReason();
      outcome.ok = false;
      outcome.error = "saved " + path + ", but cannot optimize it: " +
                      (reason == MP4_REASON_NONE ? "the rewrite failed" : MP4ReasonText(reason));
    }
  } else if (firstBefore == true && startsWithMetadata(path) == false) {
    outcome.notes.push_back(path + " no longer starts with its metadata; " + optimizeCommand(path) +
                            " puts it back");
  }
  return outcome;
}

}  // namespace

CLI::Option* addPaddingOption(CLI::App& app, std::optional<uint64_t>& padding) {
  return app
      .add_option_function<std::string>(
          "--padding",
          [&padding](const std::string& text) {
            const auto bytes = parseDecimal(text, MP4_OPTIMIZE_MAX_PADDING);
            if (!bytes || (*bytes > 0 && *bytes < 8)) {
              throw CLI::ValidationError("--padding", "\"" + text +
                                                          "\" is not 0 or a number of bytes "
                                                          "from 8 (a free box's header) to " +
                                                          std::to_string(MP4_OPTIMIZE_MAX_PADDING));
            }
            padding = *bytes;
          },
          "Free bytes after the metadata (0 for none; default: a copy of the metadata and "
          "64 KiB or a tenth more). A later save stays in front only when they hold its "
          "whole new metadata")
      ->type_name("BYTES");
}

bool optimizeWithPadding(const std::string& path, const std::optional<uint64_t>& padding,
                         uint32_t flags) {
  return padding ? MP4OptimizeWithPadding(path.c_str(), flags, *padding)
                 : MP4OptimizeWithFlags(path.c_str(), flags);
}

std::optional<TagFile> openTags(const std::string& path, OpenMode mode, std::string& error) {
  // What is no regular file is never opened; whether one may be written is asked only
  // once the library has failed to open it so.
  if (auto problem = checkFile(path, Access::Read)) {
    error = *problem;
    return std::nullopt;
  }
  Result<TagFile> opened = TagFile::open(path, mode);
  if (!opened) {
    const auto problem = mode == OpenMode::Edit ? checkFile(path, Access::Write) : std::nullopt;
    error = problem ? *problem : openFailure(path);
    return std::nullopt;
  }
  return std::move(*opened.value);
}

Outcome editTags(const std::string& path, const SaveSettings& settings, const TagEdit& edit) {
  auto started = openAndEdit(path, settings, edit);
  if (auto* outcome = std::get_if<Outcome>(&started)) return std::move(*outcome);
  auto& pending = std::get<PendingSave>(started);
  const Status saved = pending.file.save();
  FolderCleanups cleanups;
  return afterSave(path, settings, pending.firstBefore, saved, edit, cleanups);
}

int editTagsOfFiles(const std::vector<std::string>& paths, const BatchSettings& batch,
                    const SaveSettings& settings, const EditOfFile& editOf,
                    const HeldBytesOfFile& heldBytesOf) {
  // One slot per file, each written by the thread that starts it.
  std::vector<std::optional<PendingSave>> pending(paths.size());
  FolderCleanups cleanups;  // for --optimize: each folder once, however many groups
  GroupTask task;
  task.start = [&](std::size_t index, const std::string& path) -> std::optional<Outcome> {
    const std::optional<TagEdit> edit = editOf(path);
    if (!edit) return Outcome{};
    auto started = openAndEdit(path, settings, *edit);
    if (auto* outcome = std::get_if<Outcome>(&started)) return std::move(*outcome);
    pending[index] = std::move(std::get<PendingSave>(started));
    // No note is shown under --quiet: the file is not looked at again after its save.
    if (batch.quiet) pending[index]->firstBefore.reset();
    return std::nullopt;
  };
  task.finish = [&](const std::vector<std::size_t>& waiting) {
    std::vector<TagFile*> files;
    for (std::size_t i : waiting) files.push_back(&pending[i]->file);
    std::vector<Status> saved = TagFile::saveAll(files);
    // Not even the statuses: each file saved alone.
    if (saved.size() != files.size()) {
      saved.clear();
      for (TagFile* file : files) saved.push_back(file->save());
    }
    std::vector<Outcome> out;
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      const std::size_t i = waiting[k];
      out.push_back(afterSave(paths[i], settings, pending[i]->firstBefore, saved[k],
                              pending[i]->edit, cleanups));
      pending[i].reset();
    }
    return out;
  };
  if (heldBytesOf) {
    task.heldBytes = [&](std::size_t index) {
      return kImageCopiesPerSave * heldBytesOf(paths[index]);
    };
    task.maxHeldBytes = kHeldImageBytesPerSave;
  }
  return runGroupedBatch(paths, batch, filesHeldAtOnce(kFilesPerSave, jobsOf(batch)), task);
}

}  // namespace quorvane::tool
