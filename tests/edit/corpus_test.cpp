// The real files of the shared external corpus, when it is there: every value mutagen
// reads, this reader reads the same.
#include <gtest/gtest.h>

#include "edit/edit_files.h"

namespace quorvane::testing {
namespace {

using nlohmann::json;

std::optional<std::filesystem::path> corpusDir() {
  for (const char* relative : {"/../shared/external-corpus", "/../../shared/external-corpus"}) {
    const std::filesystem::path dir = std::string(QUORVANE_SOURCE_DIR) + relative;
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
  }
  return std::nullopt;
}

// Our reading of one mutagen key, in mutagen's form; null where we have no row for it.
json ourValue(const TagFile& f, const std::string& key) {
  if (key.rfind("----:", 0) == 0) {
    const size_t split = key.find(':', 5);
    if (split == std::string::npos) return nullptr;
    json out = json::array();
    for (const ItemData& d : f.freeform(key.substr(5, split - 5), key.substr(split + 1))) {
      out.push_back({{"type", d.typeCode}, {"hex", hex(d.value)}});
    }
    return out;
  }
  const ItemRow* row = findItemRow(key);
  if (!row) return nullptr;
  switch (row->kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      return f.texts(key);
    case ItemKind::Integer:
      if (auto v = f.integer(key)) return json::array({*v});
      return json::array();
    case ItemKind::Boolean:
      if (auto v = f.boolean(key)) return *v;
      return nullptr;
    case ItemKind::NumberPair:
      if (auto v = f.pair(key)) return json::array({json::array({v->index, v->total})});
      return json::array();
    case ItemKind::CoverList: {
      json out = json::array();
      for (const Cover& c : f.covers()) out.push_back(hex(c.bytes));
      return out;
    }
    case ItemKind::GenreId:
    case ItemKind::Freeform:
      return nullptr;
  }
  return nullptr;
}

// mutagen's values in the form ourValue gives: covers by their bytes only (mutagen
// labels every cover that is not PNG as JPEG), integers by their first value.
json comparable(const std::string& key, json values) {
  const ItemRow* row = key.rfind("----:", 0) == 0 ? nullptr : findItemRow(key);
  if (row && row->kind == ItemKind::CoverList) {
    json out = json::array();
    for (const json& v : values) out.push_back(v["hex"]);
    return out;
  }
  if (row && row->kind == ItemKind::Integer && values.size() > 1) return json::array({values[0]});
  return values;
}

TEST(EditCorpus, ReadsWhatMutagenReads) {
  const auto dir = corpusDir();
  if (!dir) GTEST_SKIP() << "no external corpus beside the repository";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(*dir)) {
    if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  const json seen = readByMutagen(files);
  size_t compared = 0;
  for (const auto& path : files) {
    const json& tags = seen[path.string()];
    if (tags.is_null()) continue;  // mutagen refuses it
    auto opened = TagFile::open(path.string(), OpenMode::Read);
    if (!opened) {
      // A file without items (an image, a fragment) may be refused; one with items not.
      if (tags.empty()) continue;
      ADD_FAILURE() << path.filename() << ": mutagen reads it, we refuse it ("
                    << MP4ReasonText(opened.reason) << ")";
      continue;
    }
    const bool hasGenreId = !opened.value->data("gnre").empty();
    for (const auto& [key, values] : tags.items()) {
      if (key == "\u00a9gen" && hasGenreId) continue;  // mutagen shows gnre as ©gen
      const json ours = ourValue(*opened.value, key);
      if (ours.is_null()) continue;
      ++compared;
      EXPECT_EQ(ours, comparable(key, values)) << path.filename() << " " << key;
    }
  }
  EXPECT_GT(compared, 0u);
  std::printf("compared %zu values of %zu files\n", compared, files.size());
}

}  // namespace
}  // namespace quorvane::testing
