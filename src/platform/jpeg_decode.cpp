// JPEG through libjpeg-turbo's libjpeg interface, which reads every colour
// space: grey, YCbCr and RGB straight to RGBA, CMYK and YCCK as CMYK and then
// converted here.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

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

// No C++ object with a destructor lives in the frames that longjmp leaves.
bool readHeader(Decoder& decoder, ImageBytes file, ImageHeader& header) {
  if (setjmp(decoder.jump) != 0) return false;
  prepare(decoder, file);
  if (jpeg_read_header(&decoder.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!plausible(decoder.cinfo, file)) return false;
  header = ImageHeader{ImageFormat::JPEG, decoder.cinfo.image_width, decoder.cinfo.image_height};
  return true;
}

bool decodeInto(Decoder& decoder, ImageBytes file, const ImageHeader& header, std::uint8_t* out) {
  if (setjmp(decoder.jump) != 0) return false;
  prepare(decoder, file);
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
