// JPEG encoding through libjpeg-turbo's libjpeg interface, for covers converted from
// formats that players do not show.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "platform/bitmap_decoders.h"
#include "quorvane/image.h"

namespace quorvane {
namespace {

struct Encoder {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  unsigned char* out = nullptr;  // libjpeg's buffer, freed with free()
  unsigned long outSize = 0;
};

[[noreturn]] void onError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<Encoder*>(cinfo->client_data)->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// Alpha over white: a cover with transparency keeps its look on a light page.
void flattenRow(const std::uint8_t* rgba, std::uint32_t width, std::uint8_t* rgb) {
  for (std::uint32_t x = 0; x < width; ++x, rgba += 4, rgb += 3) {
    const unsigned alpha = rgba[3];
    for (int c = 0; c < 3; ++c) {
      rgb[c] = static_cast<std::uint8_t>((rgba[c] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
  }
}

// No C++ object with a destructor lives in the frame that longjmp leaves.
bool compress(Encoder& encoder, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
              int quality, std::uint8_t* row) {
  if (setjmp(encoder.jump) != 0) return false;
  jpeg_compress_struct& cinfo = encoder.cinfo;
  cinfo.err = jpeg_std_error(&encoder.errors);
  encoder.errors.error_exit = onError;
  encoder.errors.emit_message = onMessage;
  cinfo.client_data = &encoder;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &encoder.out, &encoder.outSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    flattenRow(rgba + std::size_t{cinfo.next_scanline} * width * 4, width, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeJPEG(const BitmapRepRef& rep, int quality) {
  if (!rep || quality < 1 || quality > 100) return std::nullopt;
  if (!withinImageLimits(rep->width(), rep->height())) return std::nullopt;
  const std::span<const std::uint8_t> rgba = rep->rgba();
  if (rgba.size() != std::size_t{rep->width()} * rep->height() * 4) return std::nullopt;
  std::vector<std::uint8_t> row(std::size_t{rep->width()} * 3);
  Encoder encoder;
  const bool ok = compress(encoder, rgba.data(), rep->width(), rep->height(), quality, row.data());
  jpeg_destroy_compress(&encoder.cinfo);
  std::optional<std::vector<std::uint8_t>> out;
  if (ok && encoder.out) out.emplace(encoder.out, encoder.out + encoder.outSize);
  std::free(encoder.out);
  return out;
}

}  // namespace quorvane
