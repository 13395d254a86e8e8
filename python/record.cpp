// quorvane.Record: the forty fields as properties, from the record's own field
// table, and reading and writing a file.
#include <pybind11/stl.h>

#include <limits>

#include "binding.h"
#include "quorvane/catalogue.h"
#include "quorvane/metadata.h"
#include "source.h"

namespace quorvane::python {

namespace {

// A number field takes what its item's width holds; a wider value would be
// cut when written.
std::uint64_t numberMaximum(std::string_view field) {
  // The first row of the field with a width of 1 to 7 bytes decides: width 1 gives 255, width 2
  // gives 65535. Widths of 8 and more are left out because shifting a 64-bit one by 64 bits is
  // undefined. Those fields, and fields without a row, get the full 64-bit maximum.
  for (const ItemRow& row : itemCatalogue()) {
    if (row.recordField == field && row.width > 0 && row.width < 8) {
      return (std::uint64_t{1} << (8 * row.width)) - 1;
    }
  }
  return std::numeric_limits<std::uint64_t>::max();
}

// The field's maximum picks the type, not the value: 5 in a two-byte field is still an unsigned
// short. The narrowing casts lose nothing as long as value is at most maximum, which fromPython
// checks first.
NumberRef makeNumber(std::uint64_t maximum, std::uint64_t value) {
  if (maximum <= 0xff) return Number::numberWithUnsignedChar(std::uint8_t(value));
  if (maximum <= 0xffff) return Number::numberWithUnsignedShort(std::uint16_t(value));
  if (maximum <= 0xffffffff) return Number::numberWithUnsignedInt(std::uint32_t(value));
  return Number::numberWithUnsignedLongLong(value);
}

// The reverse of fromPython. A field may be absent in two ways, as an empty variant or as a null
// reference inside it, and both come out as None.
py::object toPython(const FieldValue& value) {
  if (const Text* text = std::get_if<Text>(&value)) {
    return *text ? py::object(utf8Str(**text)) : py::none();
  }
  if (const NumberRef* number = std::get_if<NumberRef>(&value)) {
    if (!*number) return py::none();
    // Signed and unsigned values are read by different calls, so a negative number keeps its sign
    // and one above the signed 64-bit range is not turned negative.
    if ((*number)->isNegative()) return py::int_((*number)->longLongValue());
    return py::int_((*number)->unsignedLongLongValue());
  }
  if (const ImageRef* image = std::get_if<ImageRef>(&value)) {
    return *image ? py::cast(*image) : py::none();
  }
  if (const NameList* names = std::get_if<NameList>(&value)) {
    // Only a null list is None; a list that is present but has no names becomes [].
    if (!*names) return py::none();
    py::list out;
    for (const std::string& name : **names) out.append(utf8Str(name));
    return out;
  }
  return py::none();
}

FieldValue fromPython(const MetadataField& field, const py::handle& value) {
  // None is accepted for every kind and means absent, so assigning it skips the type checks below.
  if (value.is_none()) return std::monostate{};
  switch (field.kind) {
    case FieldKind::Text:
      if (!py::isinstance<py::str>(value))
        throw py::type_error(std::string(field.name) + " takes a str");
      return makeText(value.cast<std::string>());
    case FieldKind::Number: {
      // Python's bool is a subclass of int, so True passes this test and is stored as 1.
      if (!py::isinstance<py::int_>(value))
        throw py::type_error(std::string(field.name) + " takes an int");
      const std::uint64_t maximum = numberMaximum(field.name);
      const py::int_ number = py::reinterpret_borrow<py::int_>(value);
      // Compared as Python integers, which have no size limit. Thus -1 or 2**70 is refused with
      // the allowed range in the message, and the cast to 64 bits below cannot overflow.
      if (number < py::int_(0) || number > py::int_(maximum)) {
        throw py::value_error(std::string(field.name) + " takes 0 to " + std::to_string(maximum));
      }
      return makeNumber(maximum, number.cast<std::uint64_t>());
    }
    case FieldKind::Image:
      if (!py::isinstance<Image>(value))
        throw py::type_error(std::string(field.name) + " takes an Image");
      // Passes on the shared reference, not a copy of the pixels, so the caller's Image object and
      // the value given to the record are the same image.
      return value.cast<ImageRef>();
    case FieldKind::NameList: {
      // A str is itself an iterable of str, so without the first test "Tom" would be stored as the
      // names "T", "o" and "m". Tuples, generators and other iterables are accepted.
      if (py::isinstance<py::str>(value) || !py::isinstance<py::iterable>(value)) {
        throw py::type_error(std::string(field.name) + " takes a list of str");
      }
      // The names are gathered and checked before the field is set, so a wrong item halfway
      // through leaves the record's old list in place.
      std::vector<std::string> names;
      for (const py::handle& name : value) {
        if (!py::isinstance<py::str>(name))
          throw py::type_error(std::string(field.name) + " takes a list of str");
        names.push_back(name.cast<std::string>());
      }
      return makeNameList(std::move(names));
    }
  }
  return std::monostate{};
}

// "name: str or None", from the field's kind.
const char* fieldDoc(const MetadataField& field) {
  switch (field.kind) {
    case FieldKind::Text:
      return "str, or None when absent.";
    case FieldKind::Number:
      return "int, or None when absent.";
    case FieldKind::Image:
      return "Image, or None when absent.";
    case FieldKind::NameList:
      return "list of str, or None when absent.";
  }
  return "";
}

// A path goes straight to the record's own reader, while bytes and file objects are first opened
// as a TagFile. Both ways leave either a record or a reason, and one check at the end reports the
// failure.
std::shared_ptr<MP4Metadata> readRecord(const py::object& from) {
  const std::unique_ptr<Source> source = sourceOf(from, false);
  std::shared_ptr<MP4Metadata> record;
  MP4Reason reason = MP4_REASON_NONE;
  if (source->kind == Source::Kind::Path) {
    py::gil_scoped_release release;
    record = MP4Metadata::initWithFileURL(FileURL::fromPath(source->path));
    if (!record) reason = MP4GetLastReason();
  } else {
    // Called with the GIL held, because openSource releases it itself and afterwards needs it to
    // restore the file object's position.
    Result<TagFile> opened = openSource(*source, false, 0);
    py::gil_scoped_release release;
    if (opened) record = MP4Metadata::initWithTagFile(*opened.value);
    if (!record) reason = opened ? MP4GetLastReason() : opened.reason;
    // The TagFile reads from the buffer or stream that source owns, so it must be closed while
    // source still exists.
    opened.value.reset();  // closed before the source goes
  }
  if (!record) {
    // This call does not return: it throws, with the file object's own exception as the cause if
    // there was one. The last member is false for bytes and file objects, so a label such as
    // "<bytes>" appears in the message but not as the error's filename.
    source->raise(
        ReasonError{reason, source->label(), "read", {}, source->kind == Source::Kind::Path});
  }
  return record;
}

}  // namespace

void bindRecord(py::module_& m) {
  py::class_<MP4Metadata, std::shared_ptr<MP4Metadata>> record(
      m, "Record",
      "The descriptive metadata of one file: forty fields, None when absent. Text fields are "
      "str, number fields int, the credits (cast, directors, screenwriters, producers) list of "
      "str, artwork an Image.");
  record.def(py::init(&MP4Metadata::init), "A record whose fields are all absent.");

  py::list names;
  for (const MetadataField& field : metadataFields()) {
    names.append(field.name);
    // The getter and setter keep this pointer for as long as the class exists, so metadataFields()
    // must refer to a table that outlives the module, not to a temporary.
    const MetadataField* f = &field;
    record.def_property(
        field.name, [f](const MP4Metadata& r) { return toPython(f->get(r)); },
        [f](MP4Metadata& r, const py::object& value) { f->set(r, fromPython(*f, value)); },
        fieldDoc(field));
  }
  // The names in the order of the field table, which is also the order of the keys in to_dict.
  record.attr("FIELDS") = py::tuple(names);

  record
      .def(
          "write",
          [](const MP4Metadata& r, const py::object& path) {
            const std::string file = fsPath(path);
            bool written = false;
            MP4Reason reason = MP4_REASON_NONE;
            {
              py::gil_scoped_release release;
              written = r.writeToURL(FileURL::fromPath(file));
              // Fetched directly after the failed write, before another library call could replace
              // the last reason.
              if (!written) reason = MP4GetLastReason();
            }
            if (!written) throw ReasonError{reason, file, "write"};
          },
          py::arg("path"),
          "Writes every field to the file; on failure (Error) the file is as it was.")
      .def("copy", &MP4Metadata::metadataCopy, "A new record with the same values.")
      .def("clear", &MP4Metadata::clearAll, "Makes every field absent.")
      .def(
          "update",
          [](MP4Metadata& r, const std::shared_ptr<MP4Metadata>& source) {
            r.copyFromMetadata(source);
          },
          py::arg("source"), "Sets every field to the source's value.")
      .def(
          "to_dict",
          [](const MP4Metadata& r) {
            py::dict out;
            // Uses the same conversion as the properties, so a value here equals the attribute of
            // that name. Lists are built anew, but an artwork is the shared Image.
            for (const MetadataField& field : metadataFields())
              out[field.name] = toPython(field.get(r));
            return out;
          },
          "The forty fields by name, absent ones as None.")
      .def("__eq__",
           [](const MP4Metadata& r, const py::object& other) {
             // Comparing with an object of another type gives False instead of raising, so record
             // == None is allowed.
             if (!py::isinstance<MP4Metadata>(other)) return false;
             return r.isEqualToMetadata(other.cast<std::shared_ptr<MP4Metadata>>());
           })
      .def("__repr__", [](const MP4Metadata& r) {
        const Text name = r.name();
        // The !r puts quotes around a real name, which keeps a record named "None" apart from one
        // without a name.
        return py::str("<quorvane.Record name={!r}>")
            .format(name ? py::object(utf8Str(*name)) : py::none());
      });
  // Records compare by value and can change, so a hash could go stale while one is a dict key.
  // With None here, hash(record) raises TypeError.
  record.attr("__hash__") = py::none();

  m.def("read", &readRecord, py::arg("source"),
        "The record of a file: source is a path (str, bytes or os.PathLike), the file's bytes "
        "(a bytes-like object; bytes that do not start with a NUL byte are a path) or a seekable "
        "binary file "
        "object. Error when it cannot be read.");
}

}  // namespace quorvane::python
