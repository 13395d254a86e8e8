// TagFile: the QuickTime text boxes and 3GPP assets of the movie's and the tracks' udta.
#include "container/asset_boxes.h"
#include "container/item_catalogue.h"
#include "container/user_data_file.h"
#include "container/user_data_text.h"
#include "edit/edit_calls.h"

namespace quorvane {

using namespace edit;
using container::Bytes;
using container::FourCC;

namespace {

// Adds to the reason a sentence telling the caller which rule the argument broke.
Status refused(std::string detail) {
  Status status = failed(MP4_REASON_INVALID_ARGUMENT);
  status.detail = std::move(detail);
  return status;
}

// Call it straight after the read that failed, since it takes the engine's last reason. With none
// set it gives an I/O error, so a failure never carries MP4_REASON_NONE.
template <typename T>
Result<T> readFailure() {
  const MP4Reason reason = MP4GetLastReason();
  return failedResult<T>(reason == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : reason);
}

std::optional<FourCC> codeNamed(std::string_view code) {
  const auto bytes = itemCodeBytes(code);
  // Codes of any other length are turned away here, so callers need to test only for a missing
  // value.
  if (!bytes || bytes->size() != 4) return std::nullopt;
  return container::fourcc(*bytes);
}

// The strings of every text box of `code`, in file order.
std::vector<LocalizedText> textsOf(const UserData& data, const std::string& code) {
  std::vector<LocalizedText> out;
  for (const UserDataText& box : data.texts) {
    // Strings of separate boxes are joined: a box of two and a box of one give a list of three.
    if (box.code == code) out.insert(out.end(), box.strings.begin(), box.strings.end());
  }
  return out;
}

std::vector<Asset> assetsOf(const UserData& data, const std::string& code) {
  std::vector<Asset> out;
  for (const Asset& asset : data.assets) {
    if (asset.code == code) out.push_back(asset);
  }
  return out;
}

// Records the new boxes of `code` unless the values are what the save would write
// already; forgets the edit when they are the file's own.
template <typename Value, typename Of>
Status recordEdit(MP4FileHandle handle, uint32_t track, FourCC code, const Value& values,
                  std::vector<Bytes> boxes, Of valuesOf) {
  // The UserData entries hold their code as text, so the code is put in that form for valuesOf to
  // compare.
  const std::string text = container::fourccText(code);
  const auto own = container::userDataOf(*handle, track, false);
  if (!own) return failed(MP4GetLastReason());
  // What the save would write of this code: an earlier call's boxes, else the file's.
  const container::UserDataEdit* pending = container::userDataEditOf(*handle, track, code);
  // Pending boxes are parsed back into values, so both cases compare in the same form.
  const auto current = pending ? valuesOf(container::parseUserDataBoxes(pending->boxes), text)
                               : valuesOf(*own, text);
  if (current == values) return {};
  // If the file holds A and B is pending, setting A again differs from the pending value but
  // equals the file's own, so the edit is dropped and nothing is left to write for this code.
  if (valuesOf(*own, text) == values) {
    container::editUserData(*handle, track, code, std::nullopt);
  } else {
    // An empty list of boxes is still an edit, one that leaves the code without boxes;
    // std::nullopt above means no edit at all.
    container::editUserData(*handle, track, code, std::move(boxes));
  }
  return {};
}

}  // namespace

Result<UserData> TagFile::userData(uint32_t track) const {
  return container::guardedWith(failedResult<UserData>, [&] {
    if (!handle_) return failedResult<UserData>(failed(MP4_REASON_INVALID_ARGUMENT).reason);
    auto data = container::userDataOf(*handle_, track, true);
    if (!data) return readFailure<UserData>();
    Result<UserData> out;
    out.value = std::move(*data);
    return out;
  });
}

// One track that cannot be read fails the whole call, so a track missing from a successful result
// has no user data.
Result<std::vector<TrackUserData>> TagFile::trackUserData() const {
  using Out = std::vector<TrackUserData>;
  return container::guardedWith(failedResult<Out>, [&] {
    if (!handle_) return failedResult<Out>(failed(MP4_REASON_INVALID_ARGUMENT).reason);
    const auto ids = container::trackIdsOf(*handle_);
    if (!ids) return readFailure<Out>();
    Result<Out> out;
    // Set before the loop, so that a file without tracks gives an empty list and not a missing
    // value.
    out.value.emplace();
    for (uint32_t id : *ids) {
      if (id == 0) continue;
      auto data = container::userDataOf(*handle_, id, true);
      if (!data) return readFailure<Out>();
      if (!data->empty()) out.value->push_back({id, std::move(*data)});
    }
    return out;
  });
}

Status TagFile::setUserDataText(std::string_view code, const std::vector<LocalizedText>& strings,
                                uint32_t track) {
  return run([&]() -> Status {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    const auto box = codeNamed(code);
    if (!box || !container::isUserDataTextCode(*box)) {
      return refused("a QuickTime text box's code is four bytes starting with \xc2\xa9");
    }
    // The whole list is checked before anything is recorded, so a refusal leaves earlier edits
    // standing.
    if (auto problem = container::checkUserDataText(strings)) return refused(*problem);
    std::vector<Bytes> boxes;
    // All strings go into one box, even where the file spread them over several. No strings means
    // no box, which recordEdit takes as a removal.
    if (!strings.empty()) {
      boxes.push_back(container::boxOf(*box, container::renderUserDataText(strings)));
    }
    return recordEdit(handle_, track, *box, strings, std::move(boxes), textsOf);
  });
}

Status TagFile::setAssets(std::string_view code, const std::vector<Asset>& assets, uint32_t track) {
  return run([&]() -> Status {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    const auto box = codeNamed(code);
    if (!box || !container::assetLayoutOf(*box)) {
      return refused("\"" + std::string(code) +
                     "\" is not an asset box (titl auth perf gnre dscp cprt albm yrrc kywd "
                     "loci rtng clsf)");
    }
    // A copy, because the loop fills in and normalises each asset's code.
    std::vector<Asset> values = assets;
    std::vector<Bytes> boxes;
    for (Asset& asset : values) {
      if (asset.code.empty()) asset.code = container::fourccText(*box);
      // An asset code that cannot be read has no value and so differs from box, which refuses it
      // as well.
      if (codeNamed(asset.code) != box) {
        return refused("every asset given is of the code set (" + std::string(code) + ")");
      }
      // Two spellings of one code end up the same here, so the spelling alone cannot make an asset
      // look changed.
      asset.code = container::fourccText(*box);
      if (auto problem = container::checkAsset(asset)) return refused(*problem);
      boxes.push_back(container::boxOf(*box, container::renderAsset(asset)));
    }
    // Compare as the box reads back: a place's degrees kept to 1/65536.
    std::vector<Asset> readBack;
    // The payload starts after the 8-byte header of size and type, so a 30-byte box has 22 bytes
    // to parse. Comparing the values as given would see a change on every call for a place at 0.1
    // degrees, which is no multiple of 1/65536.
    for (const Bytes& b : boxes) {
      auto parsed = container::parseAsset(*box, b.data() + 8, b.size() - 8);
      if (!parsed) return failed(MP4_REASON_INVALID_ARGUMENT);
      readBack.push_back(std::move(*parsed));
    }
    // With no assets given, both lists are empty and the code's boxes are removed.
    return recordEdit(handle_, track, *box, readBack, std::move(boxes), assetsOf);
  });
}

}  // namespace quorvane
