// quorvane.Properties and quorvane.TrackProperties: what a file plays, as plain
// read-only attributes; quorvane.properties(path) and TagFile.properties give them.
#include "quorvane/properties.h"

#include <pybind11/stl.h>

#include "binding.h"
#include "quorvane/edit.h"

namespace quorvane::python {

namespace {

// None where the file does not say or the value does not apply to the track's kind.
py::object whenNonZero(bool applies, uint64_t value) {
  // Zero counts as unknown here: an audio track with sampleRate 44100 gives 44100, one with 0
  // gives None, and a video track gives None whatever the field holds. Do not use this where zero
  // is a real answer; rotation tests only the track's kind for that reason, so an unrotated
  // picture reads 0.
  return applies && value ? py::object(py::int_(value)) : py::none();
}

// Empty text becomes None rather than "". Other text goes through utf8Str, which puts replacement
// characters for invalid UTF-8, so a badly encoded name in a file does not make the attribute
// raise.
py::object textOrNone(const std::string& text) {
  return text.empty() ? py::none() : py::object(utf8Str(text));
}

}  // namespace

// Taken by value and moved into the new Python object, which then owns its properties. The cast
// works only once bindProperties has registered the type.
py::object propertiesObject(MovieProperties properties) { return py::cast(std::move(properties)); }

void bindProperties(py::module_& m) {
  using T = TrackProperties;
  // These two tests capture nothing and are copied into the getters by [=]. The getters live as
  // long as the class, so capturing by reference would leave them pointing into this function's
  // finished frame.
  const auto audio = [](const T& t) { return t.kind == TrackKind::Audio; };
  // A track that is neither audio nor video fails both tests, so its audio and picture attributes
  // guarded by them are all None.
  const auto video = [](const T& t) { return t.kind == TrackKind::Video; };
  py::class_<T>(m, "TrackProperties",
                "One track: its kind, codec and timing; the audio attributes are None but for "
                "audio tracks, the picture ones but for video tracks.")
      .def_readonly("id", &T::id)
      .def_property_readonly("kind", [](const T& t) { return trackKindName(t.kind); })
      .def_property_readonly("handler", [](const T& t) { return utf8Str(t.handler); })
      .def_readonly("enabled", &T::enabled)
      .def_property_readonly("language", [](const T& t) { return textOrNone(t.language); })
      .def_property_readonly("extended_language",
                             [](const T& t) { return textOrNone(t.extendedLanguage); })
      .def_readonly("timescale", &T::timescale)
      .def_property_readonly("duration", &T::durationSeconds, "Seconds, as the track presents.")
      .def_property_readonly("media_duration", &T::mediaDurationSeconds,
                             "Seconds of media (mdhd), before the edit list.")
      .def_readonly("sample_count", &T::sampleCount)
      .def_readonly("bitrate", &T::bitrate)
      .def_readonly("declared_avg_bitrate", &T::declaredAvgBitrate)
      .def_readonly("declared_max_bitrate", &T::declaredMaxBitrate)
      .def_property_readonly("format", [](const T& t) { return utf8Str(t.format); })
      .def_property_readonly("codec", [](const T& t) { return utf8Str(t.codec); })
      .def_property_readonly("codec_name", [](const T& t) { return utf8Str(t.codecName); })
      .def_readonly("encrypted", &T::encrypted)
      .def_property_readonly("protection_scheme",
                             [](const T& t) { return textOrNone(t.protectionScheme); })
      .def_property_readonly("sample_rate",
                             [=](const T& t) { return whenNonZero(audio(t), t.sampleRate); })
      .def_property_readonly("channels",
                             [=](const T& t) { return whenNonZero(audio(t), t.channels); })
      .def_property_readonly("bits_per_sample",
                             [=](const T& t) { return whenNonZero(audio(t), t.bitsPerSample); })
      .def_property_readonly("width", [=](const T& t) { return whenNonZero(video(t), t.width); })
      .def_property_readonly("height", [=](const T& t) { return whenNonZero(video(t), t.height); })
      .def_property_readonly("display_width",
                             [=](const T& t) { return whenNonZero(video(t), t.displayWidth); })
      .def_property_readonly("display_height",
                             [=](const T& t) { return whenNonZero(video(t), t.displayHeight); })
      .def_property_readonly(
          "rotation",
          [=](const T& t) { return video(t) ? py::object(py::int_(t.rotation)) : py::none(); })
      .def_property_readonly("frame_rate",
                             [=](const T& t) {
                               // The denominator is tested before the rate is computed, so a track
                               // without a usable fraction gives None and not the result of a
                               // division by zero.
                               return video(t) && t.frameRateDenominator
                                          ? py::object(py::float_(t.frameRate()))
                                          : py::none();
                             })
      .def_readonly("constant_frame_rate", &T::constantFrameRate)
      .def_property_readonly("bit_depth",
                             [=](const T& t) { return whenNonZero(video(t), t.bitDepth); })
      .def_property_readonly("hdr", [](const T& t) { return textOrNone(t.hdr); })
      .def_readonly("interlaced", &T::interlaced)
      .def("__repr__", [](const T& t) {
        return "<TrackProperties " + std::to_string(t.id) + " " + trackKindName(t.kind) + " " +
               t.codec + ">";
      });

  using M = MovieProperties;
  // The tracks vector is converted to a new Python list at each access, so appending to that list
  // leaves the Properties object unchanged.
  py::class_<M>(m, "Properties", "What a file plays, read from its moov.")
      .def_property_readonly("duration", &M::durationSeconds, "Seconds.")
      .def_readonly("timescale", &M::timescale)
      .def_readonly("bitrate", &M::bitrate)
      .def_readonly("fragmented", &M::fragmented)
      .def_readonly("metadata_first", &M::metadataFirst)
      .def_readonly("creation_time", &M::creationTime, "Seconds since 1970.")
      .def_readonly("modification_time", &M::modificationTime)
      .def_readonly("tracks", &M::tracks)
      .def("__repr__", [](const M& p) {
        // std::to_string writes a double with six decimals, so 12.5 seconds shows as "12.500000
        // s".
        return "<Properties " + std::to_string(p.durationSeconds()) + " s, " +
               std::to_string(p.tracks.size()) + " tracks>";
      });

  m.def(
      "properties",
      [](const py::object& path) {
        // Converted while the GIL is held, since it calls os.fsencode. A name with an embedded NUL
        // raises ValueError here, before anything is opened.
        const std::string name = fsPath(path);
        // Lives outside the block below so that the outcome survives it. Without a value it stands
        // for failure, with the reason beside it.
        Result<MovieProperties> read;
        {
          py::gil_scoped_release release;
          // Declared after the release, so it is destroyed first: the file is closed while other
          // threads can still run.
          Result<TagFile> opened = TagFile::open(name, OpenMode::Read);
          if (!opened) {
            // Copying the reason lets a file that would not open and one whose properties could
            // not be read meet in the single check below.
            read.reason = opened.reason;
          } else {
            read = opened.value->properties();
          }
        }
        // Thrown as a C++ exception; the translator registered by bindErrors turns it into
        // quorvane.Error, with name as its filename.
        if (!read) throw ReasonError{read.reason, name};
        return std::move(*read.value);
      },
      py::arg("path"), "The properties of the file at path (quorvane.Properties).");
}

}  // namespace quorvane::python
