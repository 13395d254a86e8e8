// quorvane.Image: the record's image, its first representation's format,
// size and pixels, and its PNG encoding.
#include "quorvane/image.h"

#include <pybind11/stl.h>

#include "binding.h"

namespace quorvane::python {

namespace {

// Null when the image holds no bitmap, so callers test the result before using it. The returned
// reference stays usable after the local list of representations is gone.
BitmapRepRef firstRep(const Image& image) {
  auto reps = image.representations();
  return reps.empty() ? nullptr : reps.front();
}

}  // namespace

void bindImage(py::module_& m) {
  // ImageRef as the holder lets Python objects and records own one image together. A size set
  // through one of them therefore shows through the others.
  py::class_<Image, ImageRef>(m, "Image",
                              "A shared image: every record holding it sees a change made to it.")
      .def_static(
          "from_bytes",
          [](const py::bytes& data) {
            // The view points into the bytes object's own memory. The argument keeps that object
            // alive and bytes never change, so it can be read below without the GIL.
            const std::string_view view = data;
            ImageRef image;
            {
              py::gil_scoped_release release;
              image = makeImage(view.data(), view.size());
            }
            // A null image carries no explanation, so the same bytes are examined again, now under
            // the GIL, to word the ValueError.
            if (!image) throw py::value_error(imageRefusal(view.data(), view.size()));
            return image;
          },
          py::arg("data"),
          "An image of the bytes of an image file (PNG, JPEG, GIF, BMP, TIFF, WebP, HEIF, AVIF "
          "or JPEG 2000); its pixels are decoded when first asked for.")
      .def_property_readonly(
          "format",
          [](const Image& image) -> py::object {
            auto rep = firstRep(image);
            return rep ? py::str(imageFormatName(rep->sourceFormat())) : py::object(py::none());
          },
          "The file format the first representation was decoded from, or None.")
      .def_property(
          "size",
          [](const Image& image) { return std::pair(image.size().width, image.size().height); },
          [](Image& image, std::pair<double, double> size) {
            image.setSize({size.first, size.second});
          },
          "(width, height) in points.")
      .def_property_readonly(
          "width",
          [](const Image& image) { return firstRep(image) ? firstRep(image)->width() : 0; },
          "Pixel width of the first representation (0 without one).")
      .def_property_readonly(
          "height",
          [](const Image& image) { return firstRep(image) ? firstRep(image)->height() : 0; },
          "Pixel height of the first representation (0 without one).")
      .def_property_readonly(
          "rgba",
          [](const Image& image) -> py::object {
            auto rep = firstRep(image);
            if (!rep) return py::none();
            // Declared outside the block so that it outlives the GIL release. It only points at
            // the pixels, and the local rep keeps their owner alive until they are copied.
            std::span<const std::uint8_t> pixels;
            {
              py::gil_scoped_release release;  // the first call decodes
              pixels = rep->rgba();
            }
            // Copies the pixels, so the Python bytes do not depend on the image afterwards. An
            // empty span gives b"", which a caller can tell from the None of an image without
            // bitmaps.
            return toBytes(pixels.data(), pixels.size());
          },
          "The first representation's pixels: 8-bit RGBA, rows top to bottom, or None; empty "
          "when the file's data cannot be decoded after all.")
      .def_property_readonly(
          "representations", [](const Image& image) { return image.representations().size(); },
          "How many bitmaps the image holds.")
      .def(
          "png",
          [](const Image& image) -> py::object {
            std::optional<std::vector<std::uint8_t>> png;
            {
              // Encoding touches no Python object, so other threads may run. The result waits in a
              // C++ vector because building the bytes object needs the GIL again.
              py::gil_scoped_release release;
              png = encodePNG(image.representations());
            }
            if (!png) return py::none();
            return toBytes(png->data(), png->size());
          },
          "The image as the bytes of a PNG file, or None when it holds no bitmap.")
      .def("__repr__", &Image::description);
}

}  // namespace quorvane::python
