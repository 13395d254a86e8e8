// The options of `set`: one per field, named by its option name (--album-artist,
// --track, --sort-artist, --cast), plus --artwork, --add-artwork, --freeform, --item,
// --xmp and --remove.
#ifndef QUORVANE_TOOL_TAG_OPTIONS_H
#define QUORVANE_TOOL_TAG_OPTIONS_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tag_changes.h"

namespace quorvane::tool {

struct TagOptions {
  std::vector<std::vector<std::string>> values;  // per field of tagFields()
  std::vector<CLI::Option*> options;
  std::vector<std::string> artwork;
  std::vector<std::string> addArtwork;
  std::string artworkAs;  // "jpeg", "png" or empty
  std::vector<std::string> freeform;
  std::vector<std::string> items;
  std::vector<std::string> removes;
  std::string xmp;  // a file of the XMP packet's text
  CLI::Option* xmpOption = nullptr;
};

void addTagOptions(CLI::App& app, TagOptions& options);

// A field's value from texts as its option takes them (yes/no, N/TOTAL, whole numbers;
// several only for a list field). False with the reason in `error`, which starts with
// `flag` (the option, or where else the texts came from).
bool valueFromText(const TagField& field, const std::vector<std::string>& given,
                   const std::string& flag, TagValue& value, std::string& error);

// The changes the options ask for, everything checked and the images read. False with
// the reason in `error`.
bool changesFromOptions(const TagOptions& options, TagChanges& changes, std::string& error);

// A field list as --fields gives it to clear and copy: fields by option name, JSON
// name or code, "artwork", "freeform" (every freeform item) or "freeform:MEAN:NAME".
struct FieldSelection {
  std::vector<const TagField*> fields;
  bool covers = false;
  bool everyFreeform = false;
  std::vector<std::pair<std::string, std::string>> freeform;
};
bool selectFields(const std::vector<std::string>& names, FieldSelection& selection,
                  std::string& error);

// "--fields FIELD,...": the option names of the fields a command is narrowed to, for
// selectFields.
void addFieldsOption(CLI::App& app, std::vector<std::string>& fields);

}  // namespace quorvane::tool

#endif
