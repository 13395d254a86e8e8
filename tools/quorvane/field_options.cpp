/*
 * Builds the command-line options from the metadata field table and turns what was parsed into
 * field changes. addFieldOptions ties the options to storage inside the FieldOptions object, which
 * must therefore stay alive and in place until parsing is done; changesFromOptions reads it
 * afterwards. A field's position in metadataFields() is the key that links its value, list, option
 * and change. Checking stops at the first problem, and the changes gathered until then stay in the
 * caller's list.
 */
#include "field_options.h"

#include "decimal.h"
#include "field_names.h"
#include "image_file.h"

namespace quorvane::tool {

namespace {

std::string helpText(const MetadataField& field) {
  const std::string name = kebabName(field.name);
  switch (field.kind) {
    case FieldKind::Text:
      return "Set " + name;
    case FieldKind::Number:
      // The limit shown is the one changesFromOptions checks against, so help and check agree.
      return "Set " + name + ", a number from 0 to " +
             std::to_string(numberFieldMaximum(field.name));
    case FieldKind::Image:
      return "Set the cover art from a PNG, JPEG, GIF or BMP file";
    case FieldKind::NameList:
      return "Set " + name + "; repeat for each name";
  }
  return "";
}

}  // namespace

void addFieldOptions(CLI::App& app, FieldOptions& options) {
  const auto& fields = metadataFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const MetadataField& field = fields[i];
    const std::string flag = "--" + kebabName(field.name);
    CLI::Option* option = nullptr;
    switch (field.kind) {
      case FieldKind::Text:
        option = app.add_option(flag, options.values[i], helpText(field))->type_name("TEXT");
        break;
      case FieldKind::Number:
        option = app.add_option(flag, options.values[i], helpText(field))->type_name("NUMBER");
        break;
      case FieldKind::Image:
        option = app.add_option(flag, options.values[i], helpText(field))->type_name("IMAGE");
        break;
      case FieldKind::NameList:
        // An option bound to a vector would otherwise go on taking the arguments after it as more
        // names; this way each use takes one.
        option = app.add_option(flag, options.lists[i], helpText(field))
                     ->type_name("NAME")
                     ->allow_extra_args(false);
        break;
    }
    options.options[i] = option->group("Fields");
  }
  app.add_option("--remove", options.removes, "Clear a field (its option name); repeatable")
      ->type_name("FIELD")
      ->allow_extra_args(false);
}

bool changesFromOptions(const FieldOptions& options, FieldChanges& changes, std::string& error) {
  const auto& fields = metadataFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The count, not the value, tells whether an option was given: --album-artist "" sets an empty
    // text, while leaving the option out changes nothing.
    if (options.options[i] == nullptr || options.options[i]->count() == 0) continue;
    const MetadataField& field = fields[i];
    const std::string flag = "--" + kebabName(field.name);
    const std::string& value = options.values[i];
    switch (field.kind) {
      case FieldKind::Text: {
        // Checked before the conversion, so that argumentText below has valid UTF-8 to work on.
        if (auto problem = textProblem(value)) {
          error = flag + ": the text " + *problem;
          return false;
        }
        addChange(changes, {i, argumentText(value)});
        break;
      }
      case FieldKind::Number: {
        const std::uint64_t maximum = numberFieldMaximum(field.name);
        // The limit given here is what lets fieldNumber narrow the value without loss: for a field
        // limited to 255, "256" is refused and never cast.
        const auto number = parseDecimal(value, maximum);
        if (!number) {
          error = flag + ": \"" + value + "\" is not a number from 0 to " + std::to_string(maximum);
          return false;
        }
        addChange(changes, {i, fieldNumber(field.name, *number)});
        break;
      }
      case FieldKind::Image: {
        std::string reason;
        // The image is read once here, and the change holds the reference, so applying it to many
        // files does not read it again.
        ImageRef image = readImageFile(value, reason);
        if (!image) {
          error = flag + ": cannot read image " + value + ": " + reason;
          return false;
        }
        addChange(changes, {i, image});
        break;
      }
      case FieldKind::NameList: {
        std::vector<std::string> names;
        // Names keep the order they were given in, repeats included, and one bad name refuses the
        // whole list.
        for (const std::string& name : options.lists[i]) {
          if (auto problem = nameProblem(name)) {
            error = flag + ": the name \"" + name + "\" " + *problem;
            return false;
          }
          names.push_back(name);
        }
        addChange(changes, {i, makeNameList(std::move(names))});
        break;
      }
    }
  }
  for (const std::string& name : options.removes) {
    // Either spelling works here, as fieldIndex takes both.
    const auto index = fieldIndex(name);
    if (!index) {
      error = "--remove: no field named \"" + name + "\"";
      return false;
    }
    // Without this the removal would silently win, because addChange replaces the earlier change
    // of the same field.
    if (options.options[*index] && options.options[*index]->count() > 0) {
      error = "--remove " + name + " conflicts with --" + kebabName(fields[*index].name);
      return false;
    }
    addChange(changes, {*index, std::monostate{}});
  }
  return true;
}

}  // namespace quorvane::tool
