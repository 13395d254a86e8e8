/*
 * Shows each metadata field that can live in several places of a file once, as JSON, as the schema
 * of that JSON, or as lines of a listing. The table from fieldHomes() drives all three. fieldsJSON
 * asks the file for each name and notes the value with its family. withFieldsOnce takes such an
 * object, drops the lines that show these fields under their other labels and adds one line per
 * field at the end.
 */
#include "field_output.h"

#include <set>

#include "quorvane/catalogue.h"
#include "quorvane/field_homes.h"

namespace quorvane::tool {
namespace {

using Json = nlohmann::ordered_json;

const char* familyPhrase(std::string_view family) {
  if (family == "quickTimeKeys") return "QuickTime key";
  if (family == "userData") return "user data";
  if (family == "assets") return "3GPP asset";
  // Also the answer for a family that matches none of the names above.
  return "item list";
}

}  // namespace

nlohmann::ordered_json fieldsJSON(const TagFile& file, const nlohmann::ordered_json* rows) {
  // Room for every key first: a growing ordered object copies (not moves) its values.
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(fieldHomes().size());
  for (const FieldHome& home : fieldHomes()) {
    if (rows && !home.itemRow.empty()) {
      const auto row = rows->find(std::string(home.itemRow));
      // Skipped only when the row is there with a value; a missing row and a null one both let the
      // field through.
      if (row != rows->end() && !row->is_null()) continue;
    }
    if (auto found = file.field(home.name)) {
      Json& entry = out[std::string(home.name)];
      entry = Json::object();
      entry.get_ref<Json::object_t&>().reserve(2);
      entry["value"] = std::move(found->value);
      entry["family"] = familyName(found->family);
    }
  }
  // Null, not an empty object, when nothing was found: the second form fieldsSchema allows.
  return out.empty() ? Json(nullptr) : out;
}

nlohmann::ordered_json fieldsSchema() {
  Json names = Json::array();
  for (const FieldHome& home : fieldHomes()) names.push_back(std::string(home.name));
  Json families = Json::array();
  // The names come from familyName, as in fieldsJSON, so both spell them alike; a further family
  // would have to be added to this list.
  for (Family f : {Family::ItemList, Family::QuickTimeKeys, Family::UserData, Family::Assets}) {
    families.push_back(familyName(f));
  }
  return Json{
      {"oneOf",
       Json::array(
           {Json{{"type", "object"},
                 {"description",
                  "Each field with a home in several families (item list, QuickTime keys, "
                  "user data, 3GPP assets) that the file holds, as the first family holding "
                  "it gives it, item list first. Derived from the fields above: set "
                  "--from-json does not read it."},
                 {"propertyNames", Json{{"enum", names}}},
                 {"additionalProperties",
                  Json{{"type", "object"},
                       {"properties", Json{{"value", Json{{"type", "string"}}},
                                           {"family", Json{{"enum", families}}}}},
                       {"required", Json::array({"value", "family"})},
                       {"additionalProperties", false}}}},
            Json{{"type", "null"}}})}};
}

std::vector<ListedField> withFieldsOnce(nlohmann::ordered_json several,
                                        std::vector<ListedField> fields) {
  // These must equal the listing's labels character for character, or a line stays and the field
  // shows twice.
  std::set<std::string> homes;
  for (const FieldHome& home : fieldHomes()) {
    homes.insert(std::string(home.quickTimeKey));
    if (!home.userData.empty()) homes.insert("user data " + itemCodeText(home.userData));
    if (!home.asset.empty()) homes.insert("user data " + std::string(home.asset));
  }
  std::vector<ListedField> out;
  for (ListedField& field : fields) {
    if (!homes.count(field.label)) out.push_back(std::move(field));
  }
  // Null when no field was found; the filtered lines are then the whole answer.
  if (!several.is_object()) return out;
  for (auto& [name, found] : several.items()) {
    const std::string family = found.value("family", "");
    // Lines from the item list were not filtered out above, so another one here would repeat them.
    if (family == "itemList") continue;
    // The text is moved out of this function's own copy of the object. A value "Dawn" from a
    // QuickTime key becomes "Dawn  (QuickTime key)".
    std::string value = std::move(found["value"].get_ref<std::string&>());
    out.push_back(
        {name, {std::move(value.append("  (").append(familyPhrase(family)).append(")"))}});
  }
  return out;
}

}  // namespace quorvane::tool
