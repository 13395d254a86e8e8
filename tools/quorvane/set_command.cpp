// quorvane set FILE... [--FIELD VALUE]... [--remove FIELD]... [--from-json FILE]
// quorvane set --from-json MANIFEST: each object onto the file it names.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "name_pattern.h"
#include "tag_csv.h"
#include "tag_json.h"
#include "tag_options.h"
#include "tag_save.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

// Holds one `set` run's command line. The Option pointers are null until addSetCommand registers
// the options; runSet dereferences them untested and asks count() whether an option was given,
// instead of judging by the text it holds.
struct SetOptions {
  std::vector<std::string> files;
  TagOptions fields;
  std::string fromJSON;
  CLI::Option* fromJSONOption = nullptr;
  std::string fromName;
  CLI::Option* fromNameOption = nullptr;
  std::string fromCSV;
  CLI::Option* fromCSVOption = nullptr;
  BatchSettings batch;
  SaveSettings save;
};

// Each file with the changes it gets, checked before any file is opened.
using Plan = std::map<std::string, TagChanges>;
// Files left alone, with the reason (a name the pattern does not match).
using Refusals = std::map<std::string, std::string>;

// With --from-name: each file gets the fields its name gives, the options' changes on
// top; a name that does not match, or gives a value its field cannot take, leaves
// its file alone.
void planFromNames(const std::vector<std::string>& files, const NamePattern& pattern,
                   const TagChanges& fromOptions, Plan& plan, Refusals& refusals) {
  for (const std::string& path : files) {
    const auto values = matchName(pattern, path);
    // Each path ends up in either `refusals` or `plan`, which is why runSet can look in the first
    // and then call plan.at() without a further test.
    if (!values) {
      refusals[path] = "its name does not match --from-name " + quotedInput(pattern.source);
      continue;
    }
    TagChanges changes;
    // Declared inside the loop, so one file's bad value does not carry over to the next. The first
    // value that fails ends the conversion, and the fields gathered before it are dropped too: a
    // name is taken whole or not at all.
    std::string error;
    for (const auto& [field, text] : *values) {
      TagValue value;
      if (!valueFromText(*field, {text}, "{" + field->option + "} of its name", value, error)) {
        break;
      }
      addChange(changes, FieldChange{field, std::move(value)});
    }
    if (!error.empty()) {
      refusals[path] = error;
      continue;
    }
    // Merged last so that an option wins over the name: where the name gives {name} as A and
    // --name says B, the file gets B.
    mergeChanges(changes, fromOptions);
    plan[path] = std::move(changes);
  }
}

// Whether two names lead to one file. Equal text is enough, even where stat fails; otherwise both
// must be reachable and agree on device and inode, so a symbolic or hard link counts as the same
// file and a failed stat as a different one.
bool sameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat x {};
  struct stat y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// With FILE arguments: one object for all of them, whose "file", if any,
// must be each of them.
bool planForFiles(const std::vector<std::string>& files, const std::vector<ManifestEntry>& entries,
                  const TagChanges& fromOptions, Plan& plan, std::string& error) {
  if (entries.size() > 1) {
    error = "--from-json: " + std::to_string(entries.size()) +
            " objects for the files given; give one, or leave out the file names to apply "
            "each object to the file its \"file\" names";
    return false;
  }
  TagChanges changes = entries.empty() ? TagChanges{} : entries.front().changes;
  mergeChanges(changes, fromOptions);
  for (const std::string& path : files) {
    // An object without a "file" suits every path. The first path that is not the named file makes
    // the whole run a usage error; the entries already put in the plan are then not used.
    if (!entries.empty() && entries.front().file && !sameFile(*entries.front().file, path)) {
      error = "--from-json: the object is for " + *entries.front().file + ", not for " + path +
              " (remove its \"file\" to apply it to other files)";
      return false;
    }
    plan[path] = changes;
  }
  return true;
}

// Without FILE arguments: every object names its own file, each file once (by
// device and inode; a file that cannot be looked at by its name).
bool planFromManifest(std::vector<ManifestEntry>& entries, const TagChanges& fromOptions,
                      const std::string& flag, Plan& plan, std::string& error) {
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ManifestEntry& entry = entries[i];
    if (!entry.file) {
      error = "--from-json: object " + std::to_string(i + 1) +
              " has no \"file\"; without file names on the command line each object names "
              "its file";
      return false;
    }
    struct stat info {};
    // insert() returns false in .second for a pair it already has. If b is a link to a, the
    // objects for a and b share one device and inode, and the second is refused. A name on which
    // stat fails has no such pair, so its text is looked up among the plan's keys.
    const bool again = ::stat(entry.file->c_str(), &info) == 0
                           ? !seen.insert({info.st_dev, info.st_ino}).second
                           : plan.count(*entry.file) > 0;
    if (again) {
      error = flag + ": " + *entry.file + " is named by two " +
              (flag == "--from-csv" ? "rows" : "objects");
      return false;
    }
    // Options override every object alike. Only entry.changes is moved away; entry.file must stay
    // intact, because runSet takes the order of the files from it.
    mergeChanges(entry.changes, fromOptions);
    plan[*entry.file] = std::move(entry.changes);
  }
  return true;
}

// Builds one TagChanges per file and hands them to editTagsOfFiles, whose result it returns. The
// plan comes from names matched against --from-name, from the files given, or from the files a
// manifest names. A mistake found on the way returns usageError before the first edit, so a bad
// last row leaves the files of the earlier rows as they were.
int runSet(const SetOptions& options) {
  // Everything is checked, and every image decoded, before a file is opened.
  std::vector<ManifestEntry> entries;  // its changes move into the plan
  std::string error;
  const bool fromCSV = options.fromCSVOption->count() > 0;
  const bool manifest = options.fromJSONOption->count() > 0 || fromCSV;
  if (fromCSV && !options.files.empty()) {
    return usageError("--from-csv: each row names its file; give no file names");
  }
  if (fromCSV && !readCsvManifest(options.fromCSV, entries, error)) {
    return usageError("--from-csv: " + error);
  }
  if (manifest && !fromCSV && !readManifest(options.fromJSON, entries, error)) {
    return usageError("--from-json: " + error);
  }
  TagChanges fromOptions;
  if (!changesFromOptions(options.fields, fromOptions, error)) return usageError(error);
  if (!options.batch.quiet) {
    for (const std::string& note : fromOptions.covers.notes) {
      std::fprintf(stderr, "note: %s\n", visibleText(note).c_str());
    }
  }

  // The files given, each once, in the order given.
  std::vector<std::string> paths = distinctFiles(options.files);
  Plan plan;
  Refusals refusals;
  if (options.fromNameOption->count() > 0) {
    const auto pattern = parseNamePattern(options.fromName, error);
    if (!pattern) return usageError(error);
    if (options.files.empty()) return usageError("--from-name: no file given");
    planFromNames(paths, *pattern, fromOptions, plan, refusals);
  } else if (!options.files.empty()) {
    if (!planForFiles(paths, entries, fromOptions, plan, error)) return usageError(error);
  } else if (manifest) {
    if (!planFromManifest(entries, fromOptions, fromCSV ? "--from-csv" : "--from-json", plan,
                          error)) {
      return usageError(error);
    }
  } else {
    return usageError("set: no file given (see quorvane set --help)");
  }
  // One file with a change is enough to go on. Refusals also let the run continue with an empty
  // plan; otherwise, when no name matches the pattern, the run would end as "nothing to change"
  // and the reason for each file would be lost.
  bool anything = false;
  for (const auto& entry : plan) anything = anything || !entry.second.empty();
  if (!anything && refusals.empty()) {
    return usageError("set: nothing to change (see quorvane set --help)");
  }

  // Files in the order given: the plan is keyed by name, so keep that order.
  if (options.files.empty()) {
    // Only a manifest gets this far without file arguments. The plan has its own copies of the
    // names as keys, so they can be moved out here. Rows naming b, then a are handed on as b, a,
    // where walking the map would give a, b.
    paths.reserve(entries.size());
    for (ManifestEntry& entry : entries) paths.push_back(std::move(*entry.file));
    entries.clear();
  }
  return editTagsOfFiles(
      paths, options.batch, options.save,
      [&](const std::string& path) -> std::optional<TagEdit> {
        // The lambdas and the edits they return point into `refusals` and `plan` instead of
        // copying from them. Neither map may change from here on, and both must outlive the
        // editTagsOfFiles call. A refused file gets an edit that only returns the reason.
        if (const auto refused = refusals.find(path); refused != refusals.end()) {
          const std::string* why = &refused->second;
          return [why](TagFile&) { return std::optional<std::string>(*why); };
        }
        const TagChanges& changes = plan.at(path);
        if (changes.empty()) return std::nullopt;  // an object with nothing but its "file"
        return [&changes](TagFile& file) { return applyChanges(file, changes); };
      },
      [&](const std::string& path) {
        const auto found = plan.find(path);
        return found == plan.end() ? 0 : found->second.covers.imageBytes();
      });
}

}  // namespace

// CLI11 writes into the members of `options` while parsing, which happens after this function has
// returned. The shared_ptr captured by the returned lambda keeps them alive until then, and
// through runSet.
Command addSetCommand(CLI::App& parent) {
  auto options = std::make_shared<SetOptions>();
  CLI::App* app =
      addSubcommand(parent, "set", "Change the fields named, and nothing else, in each file");
  app->add_option("FILE", options->files,
                  "MPEG-4 files; without them, --from-json names the file of each object")
      ->type_name("PATH");
  addTagOptions(*app, options->fields);
  options->fromJSONOption =
      app->add_option("--from-json", options->fromJSON,
                      "Set fields from JSON as `show --json` prints it (\"-\": standard "
                      "input): one object, an array of them, or one per line. Without file "
                      "names each object goes to the file its \"file\" names; with them, one "
                      "object goes to each, and a \"file\" naming another file is refused. "
                      "null removes a field, a missing key leaves it, an unknown key is "
                      "refused; cover descriptions leave the covers as they are (image file "
                      "names there store those images); QuickTime keys, user data and XMP are "
                      "set as they are printed; options given as well take precedence")
          ->type_name("JSON");
  // excludes() makes the parser refuse both options together, so runSet never has to choose
  // between a pattern and a manifest.
  options->fromNameOption =
      app->add_option("--from-name", options->fromName,
                      "Set fields from each file's name (without its folder; tried without "
                      "its extension first): fields in braces by option name, '*' for any "
                      "text, the rest as it is, as in '{tv-show} - S{tv-season}E{tv-episode} "
                      "- {name}'. A field takes the shortest text that lets the rest match (a "
                      "number field digits only); a file whose name does not match, or "
                      "gives a value its field cannot take, is reported and left as it is. "
                      "Options given as well take precedence")
          ->type_name("PATTERN")
          ->excludes(options->fromJSONOption);
  options->fromCSVOption =
      app->add_option("--from-csv", options->fromCSV,
                      "Set fields from a table as `show --csv` prints it (\"-\": standard "
                      "input): a header row naming \"file\" and fields by their JSON names, "
                      "then a row for each file. An empty cell removes the field, a column "
                      "left out leaves it, an unknown column is refused; options given as "
                      "well take precedence")
          ->type_name("CSV")
          ->excludes(options->fromJSONOption)
          ->excludes(options->fromNameOption);
  app->add_flag("-n,--dry-run", options->save.dryRun,
                "List what would change in each file; change nothing");
  CLI::Option* optimize =
      app->add_flag("--optimize", options->save.optimize,
                    "After saving, rewrite each file with its metadata first and room to grow "
                    "after it (as quorvane optimize; reads and writes the whole file); a "
                    "fragmented file without room for the change is rewritten first, then saved");
  // needs() makes the padding option an error on the command line unless --optimize is given too.
  addPaddingOption(*app, options->save.padding)->needs(optimize);
  addBatchOptions(*app, options->batch);
  return {app, [options] { return runSet(*options); }};
}

}  // namespace quorvane::tool
