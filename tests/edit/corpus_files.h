// What the corpus tests share: the files of the shared external corpus, our reading of a
// file set against mutagen's, and what ffprobe sees of the media.
#ifndef QUORVANE_TESTS_EDIT_CORPUS_FILES_H
#define QUORVANE_TESTS_EDIT_CORPUS_FILES_H

#include <algorithm>
#include <map>

#include "edit/edit_files.h"

namespace quorvane::testing {

// The files of the external corpus beside the repository; none when it is not there.
inline std::vector<std::filesystem::path> corpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const char* relative : {"/../shared/external-corpus", "/../../shared/external-corpus"}) {
    const std::filesystem::path dir = std::string(QUORVANE_SOURCE_DIR) + relative;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().extension() != ".md") {
        files.push_back(entry.path());
      }
    }
    break;
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Our reading of one mutagen key, in mutagen's form; null where we have no row for it.
inline nlohmann::json ourValue(const TagFile& f, const std::string& key) {
  using nlohmann::json;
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
inline nlohmann::json comparable(const std::string& key, nlohmann::json values) {
  const ItemRow* row = key.rfind("----:", 0) == 0 ? nullptr : findItemRow(key);
  if (row && row->kind == ItemKind::CoverList) {
    nlohmann::json out = nlohmann::json::array();
    for (const nlohmann::json& v : values) out.push_back(v["hex"]);
    return out;
  }
  if (row && row->kind == ItemKind::Integer && values.size() > 1) {
    return nlohmann::json::array({values[0]});
  }
  return values;
}

// Expects every value mutagen read of the file (`tags`, as readByMutagen gives) that we
// have a row for to read the same through `f`; returns how many were compared.
inline size_t expectReadsAsMutagen(const TagFile& f, const nlohmann::json& tags,
                                   const std::string& name) {
  const bool hasGenreId = !f.data("gnre").empty();
  size_t compared = 0;
  for (const auto& [key, values] : tags.items()) {
    if (key == "\u00a9gen" && hasGenreId) continue;  // mutagen shows gnre as ©gen
    const nlohmann::json ours = ourValue(f, key);
    if (ours.is_null()) continue;
    ++compared;
    EXPECT_EQ(ours, comparable(key, values)) << name << " " << key;
  }
  return compared;
}

// What ffprobe sees of each file's streams and packets (tests/edit/ffprobe_packets.py).
inline nlohmann::json probeMedia(const std::vector<std::filesystem::path>& paths) {
  return runPeerScript("ffprobe_packets.py", paths);
}

// The packets of an ffprobe reading whose bytes are media.
inline size_t mediaPackets(const nlohmann::json& reading) {
  if (reading.is_null()) return 0;
  return size_t(std::count_if(reading["packets"].begin(), reading["packets"].end(),
                              [](const nlohmann::json& p) { return p[7].get<bool>(); }));
}

// Empty when `now` (an ffprobe reading) holds the media `was` holds: the same streams and,
// stream by stream, the same packets (a packet whose bytes were not media, as in a file
// whose media was cut off, only needs to be there). Else what differs.
inline std::string mediaDifference(const nlohmann::json& was, const nlohmann::json& now) {
  if (was.is_null() || now.is_null()) {
    return was.is_null() == now.is_null() ? "" : "ffprobe opens only one of them";
  }
  if (was["streams"] != now["streams"]) {
    return "streams " + was["streams"].dump() + " -> " + now["streams"].dump();
  }
  std::map<int, std::vector<nlohmann::json>> before, after;
  for (const auto& p : was["packets"]) before[p[0].get<int>()].push_back(p);
  for (const auto& p : now["packets"]) after[p[0].get<int>()].push_back(p);
  for (const auto& [stream, packets] : before) {
    const auto& others = after[stream];
    const bool allMedia = std::all_of(packets.begin(), packets.end(),
                                      [](const nlohmann::json& p) { return p[7].get<bool>(); });
    if (allMedia && others.size() != packets.size()) {
      return "stream " + std::to_string(stream) + ": " + std::to_string(packets.size()) +
             " packets -> " + std::to_string(others.size());
    }
    for (size_t i = 0; i < packets.size(); ++i) {
      if (!packets[i][7].get<bool>()) continue;
      if (i >= others.size() || others[i] != packets[i]) {
        return "stream " + std::to_string(stream) + " packet " + std::to_string(i) + " " +
               packets[i].dump() + " -> " + (i < others.size() ? others[i].dump() : "none");
      }
    }
  }
  return "";
}

}  // namespace quorvane::testing

#endif
