// JPEG through libjpeg-turbo's libjpeg interface, which reads every colour
// space: grey, YCbCr and RGB straight to RGBA, CMYK and YCCK as CMYK and then
// converted here.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "formats/byte_order.h"
#include "platform/bitmap_decoders.h"

namespace quorvane {
namespace {

// Huffman coding spends at least one bit on every 8x8 block of the component
// at full resolution, so a file cannot describe more than this many pixels per
// byte; a header claiming more (a few hundred bytes declaring thousands of
// rows, which the decoder would fill with grey) is refused before anything is
// allocated. Arithmetic coding, and progressive files that leave scans out,
// can claim more; the budget holds there.
constexpr std::uint64_t kMaxPixelsPerByte = 512;

// libjpeg's own memory (a progressive file's coefficients, its row buffers).
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

// A progressive file with thousands of tiny scans is slow to decode and
// shows nothing more; real ones have about ten.
constexpr int kMaxScans = 500;

struct Decoder {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  Decoding decoding = Decoding::AsViewersShow;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<Decoder*>(cinfo->client_data)->jump, 1);
}

// Warnings (corrupt data, data that ends early, a missing end marker) still give
// the picture, as other viewers show it, unless the file must decode whole; nothing
// is printed.
void onMessage(j_common_ptr cinfo, int level) {
  const auto* decoder = reinterpret_cast<Decoder*>(cinfo->client_data);
  if (level >= 0 || decoder->decoding != Decoding::Whole) return;
  // Missing or broken entropy-coded data; stray bytes between markers lose nothing.
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
      code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION) {
    onError(cinfo);
  }
}

void onProgress(j_common_ptr cinfo) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) onError(cinfo);
}

void prepare(Decoder& decoder, ImageBytes file) {
  decoder.cinfo.err = jpeg_std_error(&decoder.errors);
  decoder.errors.error_exit = onError;
  decoder.errors.emit_message = onMessage;
  decoder.cinfo.client_data = &decoder;
  jpeg_create_decompress(&decoder.cinfo);
  decoder.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  decoder.progress.progress_monitor = onProgress;
  decoder.cinfo.progress = &decoder.progress;
  jpeg_mem_src(&decoder.cinfo, file.data(), static_cast<unsigned long>(file.size()));
}

bool plausible(const jpeg_decompress_struct& cinfo, ImageBytes file) {
  if (!withinImageLimits(cinfo.image_width, cinfo.image_height)) return false;
  return cinfo.arith_code ||
         std::uint64_t{cinfo.image_width} * cinfo.image_height / kMaxPixelsPerByte <= file.size();
}

// Whether entropy-coded data follows the first scan's header: the header reader stops
// just past it, still inside the file's bytes unless the file ended there (the source
// then gives a made-up end marker of its own), and the data does not start with a
// marker.
bool scanDataFollows(const jpeg_decompress_struct& cinfo, ImageBytes file) {
  const std::uint8_t* next = cinfo.src->next_input_byte;
  const std::size_t left = cinfo.src->bytes_in_buffer;
  if (left == 0 || next < file.data() || next >= file.data() + file.size()) return false;
  return !(next[0] == 0xFF && left >= 2 && next[1] != 0x00 && (next[1] < 0xD0 || next[1] > 0xD7));
}

// How much of the file libjpeg may be given: all of it, unless it is cut inside a
// marker segment (a progressive file's tables between two scans), which libjpeg takes
// as a fatal error; then up to that segment, so that the scans before it are shown,
// as a file cut inside a scan's data is. Marker segments are stepped over by their
// lengths, entropy-coded data up to the next marker.
std::size_t usableLength(ImageBytes file) {
  std::size_t at = 2;  // after SOI
  while (at < file.size()) {
    if (file[at] != 0xFF) {  // stray bytes, which libjpeg skips
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < file.size() && file[at] == 0xFF) ++at;  // fill bytes
    if (at == file.size()) return start;
    const std::uint8_t marker = file[at++];
    if (marker == 0xD9) return file.size();  // EOI
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (file.size() - at < 2) return start;
    const std::size_t length = formats::be16(file, at);
    if (length < 2 || length > file.size() - at) return start;
    at += length;
    if (marker != 0xDA) continue;
    // The scan's data, up to a marker other than a restart.
    for (;; ++at) {
      at = static_cast<std::size_t>(std::find(file.begin() + at, file.end(), 0xFF) - file.begin());
      if (file.size() - at < 2) return file.size();
      const std::uint8_t next = file[at + 1];
      if (next != 0x00 && (next < 0xD0 || next > 0xD7)) break;
    }
  }
  return file.size();
}

bool isCMYK(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// CMYK to RGB in place. Adobe's files store the inks inverted (0 is full
// ink), which is what nearly every CMYK JPEG is.
void convertCMYK(std::uint8_t* row, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, row += 4) {
    unsigned c = row[0], m = row[1], y = row[2], k = row[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    row[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    row[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    row[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    row[3] = 255;
  }
}

// A progressive file, or one whose components come in scans of their own, is
// decoded through a buffer of every block's coefficients (64 of 16 bits each) of
// every component; a single interleaved scan needs only a few rows of them.
std::uint64_t coefficientBytes(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components) return 0;
  std::uint64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    const std::uint64_t across = comp.width_in_blocks + comp.h_samp_factor;
    const std::uint64_t down = comp.height_in_blocks + comp.v_samp_factor;
    bytes += across * down * 64 * 2;
  }
  return bytes;
}

// No C++ object with a destructor lives in the frames that longjmp leaves.
bool readHeader(Decoder& decoder, ImageBytes file, ImageHeader& header) {
  if (setjmp(decoder.jump) != 0) return false;
  prepare(decoder, file);
  if (jpeg_read_header(&decoder.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!plausible(decoder.cinfo, file) || !scanDataFollows(decoder.cinfo, file)) return false;
  header = ImageHeader{ImageFormat::JPEG, decoder.cinfo.image_width, decoder.cinfo.image_height,
                       coefficientBytes(decoder.cinfo)};
  return true;
}

bool decodeInto(Decoder& decoder, ImageBytes file, const ImageHeader& header, std::uint8_t* out) {
  if (setjmp(decoder.jump) != 0) return false;
  prepare(decoder, file.first(usableLength(file)));
  if (jpeg_read_header(&decoder.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  jpeg_decompress_struct& cinfo = decoder.cinfo;
  if (cinfo.image_width != header.width || cinfo.image_height != header.height ||
      !plausible(cinfo, file))
    return false;
  const bool cmyk = isCMYK(cinfo.jpeg_color_space);
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  if (!jpeg_start_decompress(&cinfo)) return false;
  if (cinfo.output_width != header.width || cinfo.output_height != header.height ||
      cinfo.output_components != 4)
    return false;
  const std::size_t stride = std::size_t{header.width} * 4;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out + std::size_t{cinfo.output_scanline} * stride;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    if (cmyk) convertCMYK(row, header.width, cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

std::optional<ImageHeader> readJPEGHeader(ImageBytes file) {
  Decoder decoder;
  ImageHeader header;
  const bool ok = readHeader(decoder, file, header);
  jpeg_destroy_decompress(&decoder.cinfo);
  if (!ok) return std::nullopt;
  return header;
}

bool decodeJPEG(ImageBytes file, const ImageHeader& header, std::uint8_t* out, Decoding decoding) {
  Decoder decoder;
  decoder.decoding = decoding;
  const bool ok = decodeInto(decoder, file, header, out);
  jpeg_destroy_decompress(&decoder.cinfo);
  return ok;
}

}  // namespace quorvane
