// A tiny builder of MPEG-4 boxes for synthetic test files.
#ifndef QUORVANE_TESTS_CONTAINER_BOX_BUILDER_H
#define QUORVANE_TESTS_CONTAINER_BOX_BUILDER_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace boxes {

using Bytes = std::vector<uint8_t>;

inline void be32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
inline void be64(Bytes& out, uint64_t v) {
  be32(out, uint32_t(v >> 32));
  be32(out, uint32_t(v));
}
inline void be16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void add(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) add(out, p);
  return out;
}
inline Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A box of `type` (four bytes, Latin-1 for the © codes) around `payload`.
inline Bytes box(const std::string& type, const Bytes& payload) {
  // Sized up front: GCC's -O3 flow warnings misfire on push_back followed by insert.
  Bytes out(8 + payload.size());
  const uint32_t size = uint32_t(out.size());
  for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(size >> (24 - 8 * i));
  for (size_t i = 0; i < 4 && i < type.size(); ++i) out[4 + i] = uint8_t(type[i]);
  if (!payload.empty()) std::memcpy(out.data() + 8, payload.data(), payload.size());
  return out;
}
inline Bytes box(const std::string& type, std::initializer_list<Bytes> children) {
  return box(type, cat(children));
}
// The 64-bit header form.
inline Bytes largeBox(const std::string& type, const Bytes& payload) {
  Bytes out(16 + payload.size());
  const uint64_t size = out.size();
  out[3] = 1;
  for (size_t i = 0; i < 4 && i < type.size(); ++i) out[4 + i] = uint8_t(type[i]);
  for (int i = 0; i < 8; ++i) out[8 + size_t(i)] = uint8_t(size >> (56 - 8 * i));
  if (!payload.empty()) std::memcpy(out.data() + 16, payload.data(), payload.size());
  return out;
}

inline Bytes data(uint32_t typeCode, const Bytes& value, uint32_t locale = 0) {
  Bytes payload;
  be32(payload, typeCode);
  be32(payload, locale);
  add(payload, value);
  return box("data", payload);
}
inline Bytes text(const std::string& s) { return data(1, str(s)); }
inline Bytes integer(uint64_t v, int width, uint32_t type = 21) {
  Bytes value;
  for (int i = width - 1; i >= 0; --i) value.push_back(uint8_t(v >> (8 * i)));
  return data(type, value);
}
inline Bytes item(const std::string& code, std::initializer_list<Bytes> atoms) {
  return box(code, cat(atoms));
}
inline Bytes textItem(const std::string& code, const std::string& s) {
  return item(code, {text(s)});
}
inline Bytes fullText(const std::string& type, const std::string& s) {
  Bytes payload(4, 0);
  add(payload, str(s));
  return box(type, payload);
}
inline Bytes freeform(const std::string& mean, const std::string& name,
                      std::initializer_list<Bytes> atoms) {
  Bytes payload = cat({fullText("mean", mean), fullText("name", name)});
  for (const Bytes& a : atoms) add(payload, a);
  return box("----", payload);
}

inline Bytes hdlr(const std::string& handler = "mdir") {
  Bytes payload(8, 0);
  payload.insert(payload.end(), handler.begin(), handler.end());
  add(payload, str("appl"));
  payload.resize(payload.size() + 9, 0);
  return box("hdlr", payload);
}
inline Bytes ilst(std::initializer_list<Bytes> items) { return box("ilst", cat(items)); }
// FullBox meta; `plain` gives the QuickTime form without version and flags.
inline Bytes meta(const Bytes& ilstBox, bool plain = false) {
  Bytes payload;
  if (!plain) payload.resize(4, 0);
  add(payload, hdlr());
  add(payload, ilstBox);
  return box("meta", payload);
}
inline Bytes udta(std::initializer_list<Bytes> children) { return box("udta", cat(children)); }

inline Bytes ftyp() { return box("ftyp", cat({str("M4A "), Bytes{0, 0, 0, 0}, str("M4A isom")})); }
inline Bytes mvhd() { return box("mvhd", Bytes(100, 0)); }
// A track whose chunk offsets point at `offsets` (stco, or co64 when `wide`).
inline Bytes trak(const std::vector<uint64_t>& offsets, bool wide = false) {
  Bytes table(4, 0);
  be32(table, uint32_t(offsets.size()));
  for (uint64_t o : offsets) {
    if (wide) {
      be64(table, o);
    } else {
      be32(table, uint32_t(o));
    }
  }
  Bytes stbl = box("stbl", {box("stsd", Bytes(8, 0)), box(wide ? "co64" : "stco", table)});
  return box("trak", {box("tkhd", Bytes(84, 0)), box("mdia", {box("minf", {stbl})})});
}
inline Bytes moov(std::initializer_list<Bytes> children) { return box("moov", cat(children)); }
inline Bytes mdat(size_t size, uint8_t fill = 0x5a) {
  Bytes payload(size);
  for (size_t i = 0; i < size; ++i) payload[i] = uint8_t(fill + i * 7);
  return box("mdat", payload);
}
inline Bytes freeBox(size_t total) { return box("free", Bytes(total - 8, 0)); }

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A top-level box of a file as the tests see it.
struct TopBox {
  size_t offset = 0;
  std::string type;
  uint64_t size = 0;   // the whole box; a size-0 box runs to the end
  size_t header = 8;   // 16 with a 64-bit size
  bool whole = false;  // false for a bad size or a box past the end: the walk stops there
};

// The top-level boxes in order, up to and including the first that is not whole.
inline std::vector<TopBox> topLevelBoxes(const Bytes& file) {
  std::vector<TopBox> out;
  size_t at = 0;
  while (at + 8 <= file.size()) {
    TopBox b;
    b.offset = at;
    b.type.assign(file.begin() + ptrdiff_t(at + 4), file.begin() + ptrdiff_t(at + 8));
    b.size = (uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    if (b.size == 1 && at + 16 <= file.size()) {
      b.size = 0;
      for (int i = 0; i < 8; ++i) b.size = (b.size << 8) | file[at + 8 + i];
      b.header = 16;
    } else if (b.size == 0) {
      b.size = file.size() - at;
    }
    b.whole = b.size >= b.header && b.size <= file.size() - at;
    out.push_back(b);
    if (!b.whole) break;
    at += size_t(b.size);
  }
  return out;
}

}  // namespace boxes

#endif
