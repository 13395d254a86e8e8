// The options of `set`: one per field, named after it in kebab-case
// (--album-artist, --tv-episode-id), plus --remove FIELD.
#ifndef QUORVANE_TOOL_FIELD_OPTIONS_H
#define QUORVANE_TOOL_FIELD_OPTIONS_H

#include <CLI/CLI.hpp>
#include <array>
#include <string>
#include <vector>

#include "field_changes.h"

namespace quorvane::tool {

struct FieldOptions {
  std::array<std::string, kMetadataFieldCount> values;              // text, number, image path
  std::array<std::vector<std::string>, kMetadataFieldCount> lists;  // name lists
  std::array<CLI::Option*, kMetadataFieldCount> options{};
  std::vector<std::string> removes;
};

void addFieldOptions(CLI::App& app, FieldOptions& options);

// The changes the options ask for, everything checked and the images read and
// decoded. False with the reason in `error`.
bool changesFromOptions(const FieldOptions& options, FieldChanges& changes, std::string& error);

}  // namespace quorvane::tool

#endif
