// JPEG 2000 through openjpeg: JP2 files and bare codestreams. Grey, grey with
// alpha, RGB(A) and sYCC components of any precision, subsampled ones
// repeated over the pixels they cover. A codestream cut short decodes as far
// as it goes.
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/bitmap_decoders.h"
#include "platform/decoder_library.h"
#include "platform/jpeg2000_codestream.h"

namespace quorvane {
namespace {

// openjpeg, opened when a cover first needs it; what this file calls of it.
constexpr DecoderLibrary kOpenJPEGLibrary{"JPEG 2000", "libopenjp2.so.7", "libopenjp2-7"};

// Each entry is an openjpeg function this file calls as a member of the table that openjpeg()
// returns. A new call needs its function added here first, or OpenJPEGCalls has no member for it.
#define QUORVANE_OPENJPEG_CALLS(CALL)      \
  CALL(opj_create_decompress)              \
  CALL(opj_set_info_handler)               \
  CALL(opj_set_warning_handler)            \
  CALL(opj_set_error_handler)              \
  CALL(opj_set_default_decoder_parameters) \
  CALL(opj_setup_decoder)                  \
  CALL(opj_decoder_set_strict_mode)        \
  CALL(opj_stream_create)                  \
  CALL(opj_stream_set_user_data)           \
  CALL(opj_stream_set_user_data_length)    \
  CALL(opj_stream_set_read_function)       \
  CALL(opj_stream_set_skip_function)       \
  CALL(opj_stream_set_seek_function)       \
  CALL(opj_read_header)                    \
  CALL(opj_destroy_codec)                  \
  CALL(opj_stream_destroy)                 \
  CALL(opj_image_destroy)                  \
  CALL(opj_decode)                         \
  CALL(opj_end_decompress)
QUORVANE_DECODER_CALLS(OpenJPEGCalls, QUORVANE_OPENJPEG_CALLS);

// Null when the library is not installed (the reason is logged once).
const OpenJPEGCalls* openjpeg() { return decoderCalls<OpenJPEGCalls>(kOpenJPEGLibrary); }

// The file's bytes and the read position that the three stream callbacks share. Each callback
// keeps offset at or below file.size(), so the subtraction of the two cannot wrap.
struct Source {
  ImageBytes file;
  std::size_t offset = 0;
};

// Gives what is left when less than wanted remains: at offset 90 of 100 bytes, a request for 64
// copies 10. The next call returns -1, which is how openjpeg is told of the end of the stream; 0
// would not say that.
OPJ_SIZE_T readSource(void* out, OPJ_SIZE_T wanted, void* data) {
  auto* source = static_cast<Source*>(data);
  const std::size_t count = std::min<std::size_t>(wanted, source->file.size() - source->offset);
  if (count == 0) return static_cast<OPJ_SIZE_T>(-1);
  std::memcpy(out, source->file.data() + source->offset, count);
  source->offset += count;
  return count;
}

// Moves forward only and reports the distance really covered: from offset 90 of 100, a skip of 50
// returns 10 and leaves the offset at 100. A negative count is refused.
OPJ_OFF_T skipSource(OPJ_OFF_T count, void* data) {
  auto* source = static_cast<Source*>(data);
  if (count < 0) return -1;
  const std::size_t skipped =
      std::min<std::size_t>(static_cast<std::size_t>(count), source->file.size() - source->offset);
  source->offset += skipped;
  return static_cast<OPJ_OFF_T>(skipped);
}

// The position just past the last byte is accepted, and a read from there reports the end.
// Anything beyond it fails and leaves the offset unchanged.
OPJ_BOOL seekSource(OPJ_OFF_T to, void* data) {
  auto* source = static_cast<Source*>(data);
  if (to < 0 || static_cast<std::uint64_t>(to) > source->file.size()) return OPJ_FALSE;
  source->offset = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

// Takes openjpeg's messages and drops them, so failures show only in the return values of its
// calls.
void quiet(const char*, void*) {}

// The deleters below use openjpeg() without a null test: unique_ptr calls them only for an object,
// and objects come only from a loaded library.
struct CodecFree {
  void operator()(opj_codec_t* codec) const { openjpeg()->opj_destroy_codec(codec); }
};
struct StreamFree {
  void operator()(opj_stream_t* stream) const { openjpeg()->opj_stream_destroy(stream); }
};
struct ImageFree {
  void operator()(opj_image_t* image) const { openjpeg()->opj_image_destroy(image); }
};

// Members are destroyed in reverse order, so the source outlives the stream that holds a pointer
// to it. Keep source declared before stream.
struct Decoder {
  Source source;
  std::unique_ptr<opj_codec_t, CodecFree> codec;
  std::unique_ptr<opj_stream_t, StreamFree> stream;
  std::unique_ptr<opj_image_t, ImageFree> image;
};

// A JP2 file opens with a box whose big-endian length is 12, so its bytes are 0, 0, 0, 12. A bare
// codestream starts with 0xFF instead.
bool isJP2(ImageBytes file) { return file.size() >= 4 && file[0] == 0 && file[3] == 12; }

// Opens the stream and reads the main header. The source must not move.
bool openDecoder(Decoder& decoder, Decoding decoding = Decoding::AsViewersShow) {
  // Everything below goes through this pointer, so a missing library has to end the call here.
  if (openjpeg() == nullptr) return false;
  const ImageBytes file = decoder.source.file;
  decoder.codec.reset(
      openjpeg()->opj_create_decompress(isJP2(file) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!decoder.codec) return false;
  openjpeg()->opj_set_info_handler(decoder.codec.get(), quiet, nullptr);
  openjpeg()->opj_set_warning_handler(decoder.codec.get(), quiet, nullptr);
  openjpeg()->opj_set_error_handler(decoder.codec.get(), quiet, nullptr);
  opj_dparameters_t parameters;
  openjpeg()->opj_set_default_decoder_parameters(&parameters);
  // Strict mode makes openjpeg fail on a codestream that is cut short; with it off, the part that
  // is there gets decoded.
  if (!openjpeg()->opj_setup_decoder(decoder.codec.get(), &parameters) ||
      !openjpeg()->opj_decoder_set_strict_mode(decoder.codec.get(),
                                               decoding == Decoding::Whole ? OPJ_TRUE : OPJ_FALSE))
    return false;

  decoder.stream.reset(openjpeg()->opj_stream_create(64 * 1024, OPJ_TRUE));
  if (!decoder.stream) return false;
  // The stream keeps this address, so the Decoder must stay where it is while the stream lives.
  // The null argument means openjpeg has no function to free the source with, as the Decoder owns
  // it.
  openjpeg()->opj_stream_set_user_data(decoder.stream.get(), &decoder.source, nullptr);
  // A stream with callbacks has no length of its own, and openjpeg needs one to know how many
  // bytes are left.
  openjpeg()->opj_stream_set_user_data_length(decoder.stream.get(), file.size());
  openjpeg()->opj_stream_set_read_function(decoder.stream.get(), readSource);
  openjpeg()->opj_stream_set_skip_function(decoder.stream.get(), skipSource);
  openjpeg()->opj_stream_set_seek_function(decoder.stream.get(), seekSource);

  opj_image_t* image = nullptr;
  if (!openjpeg()->opj_read_header(decoder.stream.get(), decoder.codec.get(), &image)) return false;
  decoder.image.reset(image);
  return true;
}

// The image area runs from x0, y0 up to but not including x1, y1: x0 = 10 and x1 = 110 give a
// width of 100. The order is tested first because the unsigned subtraction would wrap.
bool sizeOf(const opj_image_t& image, std::uint32_t& width, std::uint32_t& height) {
  if (image.x1 <= image.x0 || image.y1 <= image.y0) return false;
  if (image.numcomps == 0 || image.numcomps > 4 || image.comps == nullptr) return false;
  width = image.x1 - image.x0;
  height = image.y1 - image.y0;
  return true;
}

// A component's sample for a pixel, scaled to 8 bits.
struct Channel {
  // Borrowed from the decoded image, so a Channel is usable only while that image lives.
  const opj_image_comp_t* comp = nullptr;
  int shift = 0;    // bits above 8
  // Half the range for signed components: with 8 bits, 128 moves -128..127 to 0..255. It stays 0
  // for unsigned ones.
  int offset = 0;   // added to signed samples
  int maximum = 0;  // largest sample value

  // Refuses what at() could not work with: no samples, a zero step to divide by, or an empty
  // plane, where w - 1 would wrap. Precision ends at 31 bits because the maximum, 2147483647, is
  // then the largest an int holds.
  static std::optional<Channel> from(const opj_image_comp_t& comp) {
    if (comp.data == nullptr || comp.prec == 0 || comp.prec > 31 || comp.dx == 0 || comp.dy == 0 ||
        comp.w == 0 || comp.h == 0)
      return std::nullopt;
    Channel channel;
    channel.comp = &comp;
    channel.maximum = static_cast<int>((std::uint64_t{1} << comp.prec) - 1);
    channel.offset = comp.sgnd ? 1 << (comp.prec - 1) : 0;
    return channel;
  }

  // Dividing by dx and dy finds the sample that covers the pixel, and the last column and row
  // serve pixels beyond them: with dx = 2 and w = 50, x = 99 reads column 49 and so does x = 100.
  int at(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t cx = std::min(x / comp->dx, comp->w - 1);
    const std::uint32_t cy = std::min(y / comp->dy, comp->h - 1);
    // Added in 64 bits, since a large sample plus the offset can exceed an int.
    const std::int64_t sample = std::int64_t{comp->data[std::size_t{cy} * comp->w + cx]} + offset;
    const std::int64_t clamped = std::clamp<std::int64_t>(sample, 0, maximum);
    // Half the maximum is added to round to nearest: a 12-bit 2048 gives (522240 + 2047) / 4095 =
    // 128, and a 1-bit 1 gives 255.
    return static_cast<int>((clamped * 255 + maximum / 2) / maximum);
  }
};

std::uint8_t clampByte(double value) {
  return static_cast<std::uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

}  // namespace

// The codestream check comes first, so openjpeg reads only headers within the decode budget. The
// decoder's memory need found there is passed on in the result.
std::optional<ImageHeader> readJPEG2000Header(ImageBytes file) {
  const auto stream = checkCodestream(file);
  if (!stream) return std::nullopt;
  Decoder decoder{Source{file}, nullptr, nullptr, nullptr};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!openDecoder(decoder) || !sizeOf(*decoder.image, width, height) ||
      !withinImageLimits(width, height))
    return std::nullopt;
  return ImageHeader{ImageFormat::JPEG2000, width, height, stream->decoderBytes};
}

// Writes width * height * 4 bytes of RGBA to out, rows without gaps. Each false return comes
// before the first write, so a failed decode leaves out untouched.
bool decodeJPEG2000(ImageBytes file, const ImageHeader& header, std::uint8_t* out,
                    Decoding decoding) {
  const auto stream = checkCodestream(file);
  if (!stream) return false;
  const auto bounded = withBoundedTileParts(file, stream->begin);
  // A tile-part that runs past the end is a file cut short.
  if (bounded && decoding == Decoding::Whole) return false;
  // The source only views the bounded copy, which is declared before the decoder and so is
  // destroyed after it.
  Decoder decoder{Source{bounded ? ImageBytes(*bounded) : file}, nullptr, nullptr, nullptr};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!openDecoder(decoder, decoding) || !sizeOf(*decoder.image, width, height) ||
      width != header.width || height != header.height)
    return false;
  if (!openjpeg()->opj_decode(decoder.codec.get(), decoder.stream.get(), decoder.image.get()))
    return false;
  // The samples are already decoded here, so a failure to finish the codestream matters only when
  // the file must decode whole.
  if (!openjpeg()->opj_end_decompress(decoder.codec.get(), decoder.stream.get()) &&
      decoding == Decoding::Whole)
    return false;

  const opj_image_t& image = *decoder.image;
  Channel channels[4];
  for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
    const auto channel = Channel::from(image.comps[i]);
    if (!channel) return false;
    channels[i] = *channel;
  }
  // One or two components are grey, the second being alpha; otherwise the first three are the
  // colour, and a fourth is alpha.
  const bool grey = image.numcomps <= 2;
  const bool alpha = image.numcomps == 2 || image.numcomps == 4;
  const bool ycc = image.color_space == OPJ_CLRSPC_SYCC && !grey;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* pixel = out + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, pixel += 4) {
      if (grey) {
        pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(channels[0].at(x, y));
      } else if (ycc) {
        const double luma = channels[0].at(x, y);
        // at() has already moved signed chroma up to 0..255, so 128 is the neutral value for
        // signed and unsigned components alike. Luma 100, cb 128 and cr 178 give red 170, green 64
        // and blue 100.
        const double cb = channels[1].at(x, y) - 128.0;
        const double cr = channels[2].at(x, y) - 128.0;
        pixel[0] = clampByte(luma + 1.402 * cr);
        pixel[1] = clampByte(luma - 0.344136 * cb - 0.714136 * cr);
        pixel[2] = clampByte(luma + 1.772 * cb);
      } else {
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>(channels[c].at(x, y));
      }
      pixel[3] = alpha ? static_cast<std::uint8_t>(channels[image.numcomps - 1].at(x, y)) : 255;
    }
  }
  return true;
}

}  // namespace quorvane
