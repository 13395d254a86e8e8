// Arbitrary file bytes, in memory, through the edit API: every typed getter of every catalogue row,
// the item list and the covers; then every value written back as it was read, which
// must leave the file byte-identical; then one change, which must read back.
#include <quorvane/edit.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace quorvane;

// Reads every row; with `writeBack`, sets each value to what was read.
size_t visitRows(TagFile& f, bool writeBack) {
  size_t sum = 0;
  for (const ItemRow& row : itemCatalogue()) {
    switch (row.kind) {
      case ItemKind::Text:
      case ItemKind::TextList: {
        const auto texts = f.texts(row.code);
        for (const auto& t : texts) sum += t.size();
        if (writeBack && !texts.empty()) (void)f.setTexts(row.code, texts);
        break;
      }
      case ItemKind::Integer:
      case ItemKind::GenreId:
        if (const auto v = f.integer(row.code)) {
          sum += size_t(*v);
          if (writeBack) (void)f.setInteger(row.code, *v);
        }
        break;
      case ItemKind::Boolean:
        if (const auto v = f.boolean(row.code)) {
          sum += *v;
          if (writeBack) (void)f.setBoolean(row.code, *v);
        }
        break;
      case ItemKind::NumberPair:
        if (const auto v = f.pair(row.code)) {
          sum += v->index + v->total;
          if (writeBack) (void)f.setPair(row.code, *v);
        }
        break;
      case ItemKind::CoverList: {
        const auto covers = f.covers();
        for (size_t i = 0; i < covers.size(); ++i) {
          sum += covers[i].bytes.size();
          if (writeBack) (void)f.replaceCover(i, covers[i]);
        }
        break;
      }
      case ItemKind::Freeform:
        break;
    }
  }
  for (const FileItem& item : f.items()) {
    sum += item.data.size();
    if (!writeBack) continue;
    if (item.mean && item.name) {
      (void)f.setFreeform(*item.mean, *item.name, f.freeform(*item.mean, *item.name));
    } else if (item.code != "----") {
      (void)f.setData(item.code, f.data(item.code));
    }
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  volatile size_t sink = 0;
  if (auto reader = TagFile::openMemory(data, size)) sink = sink + visitRows(*reader.value, false);

  if (auto editor = TagFile::openMemory(bytes, OpenMode::Edit)) {
    sink = sink + visitRows(*editor.value, true);
    const bool saved = editor.value->save().ok();
    if (saved && !std::equal(bytes.begin(), bytes.end(), data, data + size)) {
      std::abort();  // wrote what was read
    }
  }

  const std::string title = "fuzzed title";
  bool saved = false;
  if (auto editor = TagFile::openMemory(bytes, OpenMode::Edit)) {
    saved = editor.value->setText("name", title) && editor.value->save();
  }
  if (saved) {
    auto reader = TagFile::openMemory(bytes.data(), bytes.size());
    if (!reader || reader.value->text("name") != title) std::abort();  // success, value lost
  }
  return 0;
}
