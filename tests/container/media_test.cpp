// Memory and a host's callbacks as media: every fixture reads and saves on them exactly
// as on a file, and a host that fails any call gets a reason and its bytes back.
#include "container/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/box_builder.h"
#include "container/mp4_file.h"
#include "container/temp_dir.h"
#include "quorvane/mp4.h"

using boxes::Bytes;

namespace {

Bytes slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> fixtures() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(QUORVANE_TEST_DATA)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".m4a" || ext == ".mp4" || ext == ".m4v" || ext == ".mov" || ext == ".m4b") {
      out.push_back(e.path().string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A host's medium over bytes it owns. Reads come back at most 1000 bytes at a time,
// so the engine's loop over short counts is used; call `failAt` (of any kind) fails.
struct Host {
  Bytes bytes;
  size_t failAt = SIZE_MAX;
  size_t calls = 0;
  int released = 0;
  bool locked = false;
  bool lockHeld = false;  // by another writer

  bool hit() { return calls++ == failAt; }

  MP4Callbacks callbacks() {
    MP4Callbacks c{};
    c.user = this;
    c.size = [](void* u, uint64_t* size) {
      Host& h = *static_cast<Host*>(u);
      if (h.hit()) return false;
      *size = h.bytes.size();
      return true;
    };
    c.read = [](void* u, uint64_t offset, void* buffer, size_t n) -> int64_t {
      Host& h = *static_cast<Host*>(u);
      if (h.hit()) return -1;
      if (offset >= h.bytes.size()) return 0;
      const size_t k = std::min({n, size_t(1000), size_t(h.bytes.size() - offset)});
      std::copy_n(h.bytes.begin() + ptrdiff_t(offset), k, static_cast<uint8_t*>(buffer));
      return int64_t(k);
    };
    c.write = [](void* u, uint64_t offset, const void* buffer, size_t n) {
      Host& h = *static_cast<Host*>(u);
      if (h.hit()) return false;
      if (offset + n > h.bytes.size()) h.bytes.resize(offset + n);
      std::copy_n(static_cast<const uint8_t*>(buffer), n, h.bytes.begin() + ptrdiff_t(offset));
      return true;
    };
    c.truncate = [](void* u, uint64_t size) {
      Host& h = *static_cast<Host*>(u);
      if (h.hit()) return false;
      h.bytes.resize(size);
      return true;
    };
    c.sync = [](void* u) { return !static_cast<Host*>(u)->hit(); };
    c.lock = [](void* u) {
      Host& h = *static_cast<Host*>(u);
      h.locked = !h.lockHeld;
      return h.locked;
    };
    c.release = [](void* u) {
      Host& h = *static_cast<Host*>(u);
      ++h.released;
      h.locked = false;
    };
    return c;
  }
};

// Everything a reader sees: each item's code, mean, name and data atoms, or the reason
// the open failed.
std::string describe(MP4FileHandle h) {
  if (!h) return std::string("failed: ") + MP4ReasonText(MP4GetLastReason());
  std::string out;
  MP4ItmfItemList* list = MP4ItmfGetItems(h);
  for (uint32_t i = 0; list && i < list->size; ++i) {
    const MP4ItmfItem& item = list->elements[i];
    out += std::string(item.code) + " " + (item.mean ? item.mean : "") + " " +
           (item.name ? item.name : "") + ":";
    for (uint32_t d = 0; d < item.dataList.size; ++d) {
      const MP4ItmfData& data = item.dataList.elements[d];
      out += " " + std::to_string(data.typeCode) + "/" + std::to_string(data.locale) + "/" +
             std::string(reinterpret_cast<const char*>(data.value), data.valueSize);
    }
    out += "\n";
  }
  MP4ItmfItemListFree(list);
  MP4Close(h, 0);
  return out;
}

// The edit every save case makes: a new title, and the last item removed.
bool edit(MP4FileHandle h) {
  if (!h) return false;
  const MP4Tags* tags = MP4TagsAlloc();
  MP4TagsFetch(tags, h);
  MP4TagsSetName(tags, "Saved through another medium");
  const bool stored = MP4TagsStore(tags, h);
  MP4TagsFree(tags);
  MP4ItmfItemList* list = MP4ItmfGetItems(h);
  if (list && list->size > 0) MP4ItmfRemoveItem(h, &list->elements[list->size - 1]);
  MP4ItmfItemListFree(list);
  return stored;
}

// The outcome of a save and the bytes it left.
struct Saved {
  std::string outcome;
  Bytes bytes;
  bool operator==(const Saved&) const = default;
};

Saved save(MP4FileHandle h, const std::function<Bytes()>& bytesAfter) {
  if (!h) return {std::string("open failed: ") + MP4ReasonText(MP4GetLastReason()), bytesAfter()};
  edit(h);
  const bool closed = MP4Close(h, 0);
  return {closed ? "saved" : std::string("failed: ") + MP4ReasonText(MP4GetLastReason()),
          bytesAfter()};
}

}  // namespace

TEST(ContainerMedia, EveryFixtureReadsAlikeOnEveryKind) {
  for (const std::string& path : fixtures()) {
    SCOPED_TRACE(path);
    const Bytes bytes = slurp(path);
    const std::string onDisk = describe(MP4Read(path.c_str()));
    EXPECT_EQ(describe(MP4ReadMemory(bytes.data(), bytes.size())), onDisk);
    Host host{bytes};
    const MP4Callbacks c = host.callbacks();
    EXPECT_EQ(describe(MP4ReadCallbacks(&c)), onDisk);
    EXPECT_EQ(host.released, 1);
    EXPECT_FALSE(host.locked) << "a reader takes no lock";
  }
}

TEST(ContainerMedia, EveryFixtureSavesAlikeOnEveryKind) {
  TempDir dir;
  size_t saved = 0;
  for (const std::string& path : fixtures()) {
    SCOPED_TRACE(path);
    const Bytes bytes = slurp(path);
    const std::string copy = dir.file("copy");
    spit(copy, bytes);
    const Saved onDisk = save(MP4Modify(copy.c_str(), 0), [&] { return slurp(copy); });

    Bytes buffer = bytes;
    const Saved inMemory =
        save(quorvane::container::modifyThrough(quorvane::container::openMemoryBuffer(buffer), 0),
             [&] { return buffer; });
    EXPECT_EQ(inMemory, onDisk);

    Host host{bytes};
    const MP4Callbacks c = host.callbacks();
    EXPECT_EQ(save(MP4ModifyCallbacks(&c, 0), [&] { return host.bytes; }), onDisk);
    EXPECT_EQ(host.released, 1);
    EXPECT_FALSE(host.locked);
    if (onDisk.outcome == "saved" && onDisk.bytes != bytes) ++saved;
  }
  EXPECT_GT(saved, 10u) << "the table should hold files that save";
}

// Each call the engine makes of the host fails in turn, while opening and while
// saving. The failure has a reason, and before the commit point the host's bytes are
// as they were; after it the new metadata is in place (not durable).
TEST(ContainerMedia, AHostFailingAnyCallGetsAReasonAndItsBytesBack) {
  for (const char* name : {"audio.m4a", "moov-last.mp4", "free-slot.mp4", "covers.m4a"}) {
    SCOPED_TRACE(name);
    const Bytes original = slurp(std::string(QUORVANE_TEST_DATA) + "/" + name);
    Host clean{original};
    MP4Callbacks c = clean.callbacks();
    ASSERT_EQ(save(MP4ModifyCallbacks(&c, 0), [] { return Bytes(); }).outcome, "saved");
    const Bytes after = clean.bytes;
    size_t failures = 0, notDurable = 0;
    for (size_t k = 0;; ++k) {
      SCOPED_TRACE("failing call " + std::to_string(k));
      Host host{original};
      host.failAt = k;
      c = host.callbacks();
      MP4FileHandle h = MP4ModifyCallbacks(&c, 0);
      const bool ok = h && edit(h) && MP4Close(h, 0);
      EXPECT_EQ(host.released, 1);
      if (host.calls <= k) {  // the whole save ran without reaching call k
        EXPECT_TRUE(ok);
        EXPECT_EQ(host.bytes, after);
        break;
      }
      ASSERT_FALSE(ok) << "a failed call went unnoticed";
      ++failures;
      if (MP4GetLastReason() == MP4_REASON_NOT_DURABLE) {
        ++notDurable;
        EXPECT_EQ(host.bytes, after);
      } else {
        EXPECT_EQ(MP4GetLastReason(), MP4_REASON_IO_ERROR);
        EXPECT_EQ(host.bytes, original);
      }
    }
    EXPECT_GT(failures, 5u);
    EXPECT_GT(notDurable, 0u);
  }
}

// A reader whose call fails gets the reason, or (where the read checks that no save
// ran meanwhile and reads again) what it would have read.
TEST(ContainerMedia, ReadersFailingAnyCallGetAReason) {
  const Bytes original = slurp(std::string(QUORVANE_TEST_DATA) + "/covers.m4a");
  const std::string expected = describe(MP4ReadMemory(original.data(), original.size()));
  size_t failures = 0;
  for (size_t k = 0;; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    Host host{original};
    host.failAt = k;
    const MP4Callbacks c = host.callbacks();
    MP4FileHandle h = MP4ReadCallbacks(&c);
    const bool reachedK = host.calls > k;
    if (h) {
      EXPECT_EQ(describe(h), expected);
    } else {
      EXPECT_EQ(MP4GetLastReason(), MP4_REASON_IO_ERROR);
      ++failures;
    }
    EXPECT_EQ(host.released, 1);
    if (!reachedK) break;
  }
  EXPECT_GT(failures, 2u);
}

TEST(ContainerMedia, HostsAndBuffersThatCannotServeAreRefused) {
  const Bytes bytes = slurp(std::string(QUORVANE_TEST_DATA) + "/audio.m4a");
  struct Case {
    const char* what;
    std::function<void(MP4Callbacks&)> spoil;
    bool modify;
    MP4Reason reason;
  };
  const Case cases[] = {
      {"no read", [](MP4Callbacks& c) { c.read = nullptr; }, false, MP4_REASON_INVALID_ARGUMENT},
      {"no size", [](MP4Callbacks& c) { c.size = nullptr; }, false, MP4_REASON_INVALID_ARGUMENT},
      {"no write to save", [](MP4Callbacks& c) { c.write = nullptr; }, true,
       MP4_REASON_INVALID_ARGUMENT},
      {"no truncate to save", [](MP4Callbacks& c) { c.truncate = nullptr; }, true,
       MP4_REASON_INVALID_ARGUMENT},
      {"a count past what was asked",
       [](MP4Callbacks& c) {
         c.read = [](void*, uint64_t, void*, size_t n) { return int64_t(n) + 1; };
       },
       false, MP4_REASON_IO_ERROR},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Host host{bytes};
    MP4Callbacks c = host.callbacks();
    k.spoil(c);
    MP4FileHandle h = k.modify ? MP4ModifyCallbacks(&c, 0) : MP4ReadCallbacks(&c);
    EXPECT_EQ(h, MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4GetLastReason(), k.reason);
    EXPECT_EQ(host.released, 1);
  }

  Host held{bytes};
  held.lockHeld = true;
  MP4Callbacks c = held.callbacks();
  EXPECT_EQ(MP4ModifyCallbacks(&c, 0), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_BUSY);
  EXPECT_EQ(held.calls, 0u) << "nothing is read before the lock is held";

  EXPECT_EQ(MP4ReadCallbacks(nullptr), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(MP4ReadMemory(nullptr, 10), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(MP4ReadMemory(nullptr, 0), MP4_INVALID_FILE_HANDLE);
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_NOT_MP4);
  // A read-only view cannot be saved into, even through the engine's own entry.
  MP4FileHandle h = quorvane::container::modifyThrough(
      quorvane::container::openMemoryView(bytes.data(), bytes.size()), 0);
  ASSERT_NE(h, MP4_INVALID_FILE_HANDLE);
  edit(h);
  EXPECT_FALSE(MP4Close(h, 0));
  EXPECT_EQ(MP4GetLastReason(), MP4_REASON_READ_ONLY);
}
