// TagFile: the edit API over the engine's item list of one open file.
#include <unistd.h>

#include <cerrno>

#include "container/item_catalogue.h"
#include "container/mp4_file.h"
#include "container/reason.h"
#include "edit/item_edits.h"
#include "edit/item_values.h"
#include "platform/utf8.h"
#include "quorvane/edit.h"

namespace quorvane {

using namespace edit;
using container::codeOf;
using container::kFreeformCode;

namespace {

Status failed(MP4Reason reason) {
  container::setReason(reason);
  return Status{reason};
}

// Runs a changing call; an allocation failure is its failure, not an exception.
template <typename Body>
Status run(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed(MP4_REASON_NO_MEMORY);
  }
}

template <typename T, typename Body>
T query(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    container::setReason(MP4_REASON_NO_MEMORY);
    return T{};
  }
}

const ItemRow* rowOf(std::string_view key, std::initializer_list<ItemKind> kinds) {
  const ItemRow* row = findItemRow(key);
  if (!row) return nullptr;
  for (ItemKind kind : kinds) {
    if (row->kind == kind) return row;
  }
  return nullptr;
}

// The code of a row or of a plain four-byte code that the generic calls may touch.
std::optional<FourCC> plainCode(std::string_view key) {
  FourCC code = 0;
  if (const ItemRow* row = findItemRow(key)) {
    code = codeOf(row->code);
  } else if (const auto bytes = itemCodeBytes(key)) {
    code = codeOf(*bytes);
  } else {
    return std::nullopt;
  }
  if (code == kFreeformCode || container::isBoxOfItsOwn(code)) return std::nullopt;
  return code;
}

std::vector<const DataAtom*> atomsOf(const ItemList& list, const ItemMatch& match) {
  std::vector<const DataAtom*> out;
  for (const Item* item : matchingItems(list, match)) {
    for (const DataAtom& atom : item->data) out.push_back(&atom);
  }
  return out;
}

ItemData dataOf(const DataAtom& atom) { return {atom.typeCode, atom.locale, atom.value}; }

Status checkValues(const std::vector<Bytes>& atoms) {
  uint64_t total = 0;
  for (const Bytes& atom : atoms) total += atom.size();
  if (total > container::kMaxMoovBytes) return failed(MP4_REASON_TOO_LARGE);
  return {};
}

MP4Reason fileOpenReason(const std::string& path) {
  const MP4Reason engine = MP4GetLastReason();
  if (engine != MP4_REASON_NONE) return engine;
  if (::access(path.c_str(), F_OK) != 0) return container::reasonFromErrno(errno);
  return MP4_REASON_NOT_MP4;
}

}  // namespace

// ---- open and close --------------------------------------------------------------

Result<TagFile> TagFile::open(const std::string& path, OpenMode mode, uint32_t modifyFlags) {
  Result<TagFile> out;
  try {
    container::setReason(MP4_REASON_NONE);
    const bool edit = mode == OpenMode::Edit;
    MP4FileHandle handle = edit ? MP4Modify(path.c_str(), modifyFlags) : MP4Read(path.c_str());
    if (!handle) {
      out.reason = fileOpenReason(path);
      container::setReason(out.reason);
      return out;
    }
    out.value = TagFile(handle, edit);
  } catch (...) {
    out.reason = MP4_REASON_NO_MEMORY;
    container::setReason(out.reason);
  }
  return out;
}

TagFile::TagFile(TagFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), editable_(other.editable_) {}

TagFile& TagFile::operator=(TagFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    editable_ = other.editable_;
  }
  return *this;
}

TagFile::~TagFile() { close(); }

void TagFile::close() {
  if (!handle_) return;
  handle_->writable = false;  // nothing is committed
  MP4Close(std::exchange(handle_, nullptr), 0);
}

Status TagFile::save() {
  if (!handle_) return failed(MP4_REASON_INVALID_ARGUMENT);
  if (!editable_) {
    close();
    return {};
  }
  container::setReason(MP4_REASON_NONE);
  if (MP4Close(std::exchange(handle_, nullptr), 0)) return {};
  const MP4Reason reason = MP4GetLastReason();
  return failed(reason == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : reason);
}

// ---- the item list ---------------------------------------------------------------

namespace {

// The file's item list when it is open, else an empty one.
const ItemList& listOf(MP4FileHandle handle) {
  static const ItemList kNone;
  return handle ? handle->tree.items : kNone;
}

}  // namespace

std::vector<FileItem> TagFile::items() const {
  return query<std::vector<FileItem>>([&] {
    std::vector<FileItem> out;
    for (const Item& item : listOf(handle_).items) {
      if (item.removed) continue;
      FileItem& f = out.emplace_back();
      f.code = container::fourccText(item.code);
      if (item.hasMean) f.mean = item.mean;
      if (item.hasName) f.name = item.name;
      for (const DataAtom& atom : item.data) f.data.push_back(dataOf(atom));
    }
    return out;
  });
}

namespace {

constexpr FourCC kGenreText = codeOf("\xa9gen");
constexpr FourCC kGenreId = codeOf("gnre");

// The items a value of `code` replaces. gnre and ©gen stand for one genre: a value of
// either takes the place of both, so that a file never holds the two.
ItemMatch replacedBy(FourCC code) {
  if (code == kGenreText || code == kGenreId) {
    return [](const Item& item) { return item.code == kGenreText || item.code == kGenreId; };
  }
  return itemsOfCode(code);
}

// Makes the matching items one item of `code` with these data atoms (none: removes
// them).
Status writeItem(MP4FileHandle handle, FourCC code, const std::vector<Bytes>& atoms,
                 const ItemMatch& match, const std::string* mean = nullptr,
                 const std::string* name = nullptr) {
  if (Status s = checkValues(atoms); !s) return s;
  ItemList& list = handle->tree.items;
  MP4Reason reason = MP4_REASON_NONE;
  if (atoms.empty()) {
    reason = placeItem(list, match, nullptr);
  } else {
    const Bytes item = container::renderItem(code, mean, name, atoms);
    reason = placeItem(list, match, &item);
  }
  if (reason != MP4_REASON_NONE) return failed(reason);
  return {};
}

}  // namespace

#define QUORVANE_EDITABLE() \
  if (!handle_ || !editable_) return failed(MP4_REASON_INVALID_ARGUMENT)

// ---- texts -----------------------------------------------------------------------

std::vector<std::string> TagFile::texts(std::string_view key) const {
  return query<std::vector<std::string>>([&] {
    std::vector<std::string> out;
    const ItemRow* row = rowOf(key, {ItemKind::Text, ItemKind::TextList});
    if (!row) return out;
    for (const DataAtom* atom : atomsOf(listOf(handle_), itemsOfCode(codeOf(row->code)))) {
      if (auto text = decodeText(*atom)) out.push_back(std::move(*text));
    }
    return out;
  });
}

std::optional<std::string> TagFile::text(std::string_view key) const {
  auto all = texts(key);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

Status TagFile::setTexts(std::string_view key, const std::vector<std::string>& values) {
  return run([&] {
    QUORVANE_EDITABLE();
    const ItemRow* row = rowOf(key, {ItemKind::Text, ItemKind::TextList});
    if (!row) return failed(MP4_REASON_INVALID_ARGUMENT);
    for (const std::string& v : values) {
      if (!isValidUTF8(v)) return failed(MP4_REASON_INVALID_ARGUMENT);
    }
    if (texts(key) == values) return Status{};
    std::vector<Bytes> atoms;
    for (const std::string& v : values) atoms.push_back(dataAtom(1, 0, Bytes(v.begin(), v.end())));
    const FourCC code = codeOf(row->code);
    return writeItem(handle_, code, atoms, replacedBy(code));
  });
}

Status TagFile::setText(std::string_view key, const std::string& value) {
  return setTexts(key, {value});
}

// ---- numbers ---------------------------------------------------------------------

namespace {

template <typename T, typename Decode>
std::optional<T> firstValue(MP4FileHandle handle, const ItemRow* row, Decode decode) {
  if (!row) return std::nullopt;
  for (const DataAtom* atom : atomsOf(listOf(handle), itemsOfCode(codeOf(row->code)))) {
    if (auto v = decode(*atom)) return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> TagFile::integer(std::string_view key) const {
  return query<std::optional<int64_t>>([&] {
    const ItemRow* row = rowOf(key, {ItemKind::Integer, ItemKind::GenreId});
    if (!row) return std::optional<int64_t>();
    const bool id = row->kind == ItemKind::GenreId;
    return firstValue<int64_t>(handle_, row,
                               [id](const DataAtom& atom) { return decodeInteger(atom, id); });
  });
}

Status TagFile::setInteger(std::string_view key, int64_t value) {
  return run([&] {
    QUORVANE_EDITABLE();
    const ItemRow* row = rowOf(key, {ItemKind::Integer, ItemKind::GenreId});
    if (!row) return failed(MP4_REASON_INVALID_ARGUMENT);
    Bytes bytes;
    if (row->kind == ItemKind::GenreId) {
      if (value < 0 || value > 0xffff) return failed(MP4_REASON_INVALID_ARGUMENT);
      container::appendBe16(bytes, uint16_t(value));
    } else {
      bytes = encodeInteger(value, row->width);
    }
    if (integer(key) == value) return Status{};
    const FourCC code = codeOf(row->code);
    return writeItem(handle_, code, {dataAtom(writtenTypeCode(row->kind), 0, bytes)},
                     replacedBy(code));
  });
}

std::optional<bool> TagFile::boolean(std::string_view key) const {
  return query<std::optional<bool>>([&]() -> std::optional<bool> {
    const auto v = firstValue<int64_t>(handle_, rowOf(key, {ItemKind::Boolean}),
                                       [](const DataAtom& atom) { return decodeInteger(atom); });
    if (!v) return std::nullopt;
    return *v != 0;
  });
}

Status TagFile::setBoolean(std::string_view key, bool value) {
  return run([&] {
    QUORVANE_EDITABLE();
    const ItemRow* row = rowOf(key, {ItemKind::Boolean});
    if (!row) return failed(MP4_REASON_INVALID_ARGUMENT);
    if (boolean(key) == value) return Status{};
    const FourCC code = codeOf(row->code);
    return writeItem(handle_, code, {dataAtom(21, 0, Bytes{uint8_t(value ? 1 : 0)})},
                     itemsOfCode(code));
  });
}

std::optional<NumberPair> TagFile::pair(std::string_view key) const {
  return query<std::optional<NumberPair>>([&] {
    return firstValue<NumberPair>(handle_, rowOf(key, {ItemKind::NumberPair}), decodePair);
  });
}

Status TagFile::setPair(std::string_view key, NumberPair value) {
  return run([&] {
    QUORVANE_EDITABLE();
    const ItemRow* row = rowOf(key, {ItemKind::NumberPair});
    if (!row) return failed(MP4_REASON_INVALID_ARGUMENT);
    if (pair(key) == value) return Status{};
    const FourCC code = codeOf(row->code);
    return writeItem(handle_, code, {dataAtom(0, 0, encodePair(value, row->width))},
                     itemsOfCode(code));
  });
}

Status TagFile::remove(std::string_view key) {
  return run([&] {
    QUORVANE_EDITABLE();
    const auto code = plainCode(key);
    if (!code) return failed(MP4_REASON_INVALID_ARGUMENT);
    placeItem(handle_->tree.items, itemsOfCode(*code), nullptr);
    return Status{};
  });
}

// ---- covers ----------------------------------------------------------------------

namespace {

constexpr FourCC kCoverCode = codeOf("covr");

// The covr data atoms, each with the item it lies in.
std::vector<std::pair<const Item*, const DataAtom*>> coverAtoms(const ItemList& list) {
  std::vector<std::pair<const Item*, const DataAtom*>> out;
  for (const Item* item : matchingItems(list, itemsOfCode(kCoverCode))) {
    for (const DataAtom& atom : item->data) out.emplace_back(item, &atom);
  }
  return out;
}

// Makes covr hold these covers; a cover that the file already holds keeps its data
// atom's bytes.
Status writeCovers(MP4FileHandle handle, const std::vector<Cover>& wanted) {
  const auto old = coverAtoms(handle->tree.items);
  std::vector<Cover> current;
  for (const auto& [item, atom] : old) current.push_back(decodeCover(*atom));
  if (current == wanted) return {};
  std::vector<bool> used(old.size(), false);
  std::vector<Bytes> atoms;
  for (const Cover& cover : wanted) {
    size_t i = 0;
    while (i < old.size() && (used[i] || !(current[i] == cover))) ++i;
    if (i < old.size()) {
      used[i] = true;
      const Bytes& raw = old[i].first->bytes;
      const DataAtom& atom = *old[i].second;
      atoms.emplace_back(raw.begin() + ptrdiff_t(atom.rawOffset),
                         raw.begin() + ptrdiff_t(atom.rawOffset + atom.rawSize));
    } else {
      atoms.push_back(dataAtom(coverTypeCode(cover), 0, cover.bytes));
    }
  }
  return writeItem(handle, kCoverCode, atoms, itemsOfCode(kCoverCode));
}

}  // namespace

std::vector<Cover> TagFile::covers() const {
  return query<std::vector<Cover>>([&] {
    std::vector<Cover> out;
    for (const auto& [item, atom] : coverAtoms(listOf(handle_))) out.push_back(decodeCover(*atom));
    return out;
  });
}

Status TagFile::addCover(const Cover& cover) {
  return run([&] {
    QUORVANE_EDITABLE();
    auto all = covers();
    all.push_back(cover);
    return writeCovers(handle_, all);
  });
}

Status TagFile::replaceCover(size_t index, const Cover& cover) {
  return run([&] {
    QUORVANE_EDITABLE();
    auto all = covers();
    if (index >= all.size()) return failed(MP4_REASON_INVALID_ARGUMENT);
    all[index] = cover;
    return writeCovers(handle_, all);
  });
}

Status TagFile::removeCover(size_t index) {
  return run([&] {
    QUORVANE_EDITABLE();
    auto all = covers();
    if (index >= all.size()) return failed(MP4_REASON_INVALID_ARGUMENT);
    all.erase(all.begin() + ptrdiff_t(index));
    return writeCovers(handle_, all);
  });
}

Status TagFile::removeCovers() {
  return run([&] {
    QUORVANE_EDITABLE();
    return writeCovers(handle_, {});
  });
}

// ---- freeform items --------------------------------------------------------------

std::vector<ItemData> TagFile::freeform(std::string_view mean, std::string_view name) const {
  return query<std::vector<ItemData>>([&] {
    std::vector<ItemData> out;
    for (const DataAtom* atom :
         atomsOf(listOf(handle_), freeformItems(std::string(mean), std::string(name)))) {
      out.push_back(dataOf(*atom));
    }
    return out;
  });
}

std::vector<std::string> TagFile::freeformTexts(std::string_view mean,
                                                std::string_view name) const {
  return query<std::vector<std::string>>([&] {
    std::vector<std::string> out;
    for (const DataAtom* atom :
         atomsOf(listOf(handle_), freeformItems(std::string(mean), std::string(name)))) {
      if (auto text = decodeText(*atom)) out.push_back(std::move(*text));
    }
    return out;
  });
}

Status TagFile::setFreeform(std::string_view mean, std::string_view name,
                            const std::vector<ItemData>& values) {
  return run([&] {
    QUORVANE_EDITABLE();
    if (mean.empty() || name.empty()) return failed(MP4_REASON_INVALID_ARGUMENT);
    std::vector<Bytes> atoms;
    for (const ItemData& v : values) {
      if (v.typeCode > 0xffffff) return failed(MP4_REASON_INVALID_ARGUMENT);
      atoms.push_back(dataAtom(v.typeCode, v.locale, v.value));
    }
    if (freeform(mean, name) == values) return Status{};
    const std::string m(mean), n(name);
    return writeItem(handle_, kFreeformCode, atoms, freeformItems(m, n), &m, &n);
  });
}

Status TagFile::setFreeformTexts(std::string_view mean, std::string_view name,
                                 const std::vector<std::string>& values) {
  return run([&] {
    QUORVANE_EDITABLE();
    for (const std::string& v : values) {
      if (!isValidUTF8(v)) return failed(MP4_REASON_INVALID_ARGUMENT);
    }
    if (freeformTexts(mean, name) == values && freeform(mean, name).size() == values.size()) {
      return Status{};
    }
    std::vector<ItemData> data;
    for (const std::string& v : values) data.push_back({1, 0, Bytes(v.begin(), v.end())});
    return setFreeform(mean, name, data);
  });
}

Status TagFile::removeFreeform(std::string_view mean, std::string_view name) {
  return setFreeform(mean, name, {});
}

// ---- any code --------------------------------------------------------------------

std::vector<ItemData> TagFile::data(std::string_view code) const {
  return query<std::vector<ItemData>>([&] {
    std::vector<ItemData> out;
    const auto c = plainCode(code);
    if (!c) return out;
    for (const DataAtom* atom : atomsOf(listOf(handle_), itemsOfCode(*c))) {
      out.push_back(dataOf(*atom));
    }
    return out;
  });
}

Status TagFile::setData(std::string_view code, const std::vector<ItemData>& values) {
  return run([&] {
    QUORVANE_EDITABLE();
    const auto c = plainCode(code);
    if (!c) return failed(MP4_REASON_INVALID_ARGUMENT);
    std::vector<Bytes> atoms;
    for (const ItemData& v : values) {
      if (v.typeCode > 0xffffff) return failed(MP4_REASON_INVALID_ARGUMENT);
      atoms.push_back(dataAtom(v.typeCode, v.locale, v.value));
    }
    if (data(code) == values) return Status{};
    return writeItem(handle_, *c, atoms, itemsOfCode(*c));
  });
}

}  // namespace quorvane
