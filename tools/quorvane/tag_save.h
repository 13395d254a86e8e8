// Editing a file's items and saving them, as set, copy and clear do: only what the
// edit changes is written.
#ifndef QUORVANE_TOOL_TAG_SAVE_H
#define QUORVANE_TOOL_TAG_SAVE_H

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "batch.h"
#include "quorvane/edit.h"

namespace quorvane::tool {

struct SaveSettings {
  bool dryRun = false;              // list what would change; nothing is saved
  bool optimize = false;            // after the save, rewrite the file with its metadata first
  std::optional<uint64_t> padding;  // the free bytes the rewrite leaves; nothing: its default
};

// "--padding BYTES" for the rewrite: 0, or 8 to 1 GiB.
CLI::Option* addPaddingOption(CLI::App& app, std::optional<uint64_t>& padding);

// Rewrites the file as optimize does, with the padding asked for and the flags
// (MP4_OPTIMIZE_*); false with the library's reason left on the thread.
bool optimizeWithPadding(const std::string& path, const std::optional<uint64_t>& padding,
                         uint32_t flags = 0);

// Changes the open file; nothing, or what went wrong.
using TagEdit = std::function<std::optional<std::string>(TagFile& file)>;

// Opens the file for editing, edits it and saves it (or, on a dry run, lists what the
// save would change and closes it unsaved). A failed edit saves nothing. A file that
// started with its metadata and no longer does after the save gets a note saying how
// to put it back.
Outcome editTags(const std::string& path, const SaveSettings& settings, const TagEdit& edit);

// editTags for every file, as runBatch runs tasks (messages, summary and exit status
// alike), but the saves of a few hundred files at a time go together, their barriers
// shared (TagFile::saveAll). `editOf` gives a file's edit, or nothing when the file
// needs none: it then succeeds untouched.
// `heldBytesOf` gives the bytes a file's edit keeps in memory until its save (the
// images it stores): a group is saved early once it holds 256 MiB of them. Groups
// fit in the process's limit on open files.
using EditOfFile = std::function<std::optional<TagEdit>(const std::string& path)>;
using HeldBytesOfFile = std::function<std::size_t(const std::string& path)>;
int editTagsOfFiles(const std::vector<std::string>& paths, const BatchSettings& batch,
                    const SaveSettings& settings, const EditOfFile& editOf,
                    const HeldBytesOfFile& heldBytesOf = {});

// The file open for reading or editing, or absent with the message in `error`.
std::optional<TagFile> openTags(const std::string& path, OpenMode mode, std::string& error);

}  // namespace quorvane::tool

#endif
