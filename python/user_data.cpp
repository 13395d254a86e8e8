// quorvane.LocalizedText, AssetPlace, Asset and UserData: a udta's QuickTime text boxes
// and 3GPP assets (quorvane/user_data.h), as plain objects with writable attributes.
#include "quorvane/user_data.h"

#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include "binding.h"
#include "quorvane/catalogue.h"

namespace quorvane::python {

namespace {

// A text attribute: read as str (bytes that are not UTF-8 as U+FFFD), set from str.
template <typename T>
void textAttribute(py::class_<T>& c, const char* name, std::string T::*member) {
  // The lambdas keep the pointer name, not a copy of its characters, and the setter uses it at
  // each assignment, so it must outlive the bound class; the callers below pass string literals.
  c.def_property(
      name, [member](const T& t) { return utf8Str(t.*member); },
      [member, name](T& t, const py::handle& v) { t.*member = utf8Of(v, name); });
}

}  // namespace

// pybind11 writes a signature when the attribute is bound, so AssetPlace comes before Asset, whose
// place has that type; the other way round the help text would show the C++ name.
void bindUserData(py::module_& m) {
  py::class_<LocalizedText> text(
      m, "LocalizedText", "One string of a QuickTime text box: text and ISO 639-2 language.");
  text.def(py::init([](const Utf8& t, const Utf8& language) {
             return LocalizedText{t.value, language.value};
           }),
           py::arg("text") = Utf8{}, py::arg("language") = Utf8{"und"})
      .def(py::self == py::self)
      .def("__repr__", [](const LocalizedText& t) {
        // Python's own repr adds the quotes and escapes: the text Hi in language und shows as
        // LocalizedText('Hi', 'und').
        return "LocalizedText(" + py::repr(utf8Str(t.text)).cast<std::string>() + ", " +
               py::repr(utf8Str(t.language)).cast<std::string>() + ")";
      });
  textAttribute(text, "text", &LocalizedText::text);
  textAttribute(text, "language", &LocalizedText::language);

  py::class_<AssetPlace> place(m, "AssetPlace",
                               "The point of a loci asset: degrees, metres, body and notes.");
  // The coordinates are stored as assigned, with no range check: a longitude of 200 is accepted
  // here and refused by checkAsset.
  place.def(py::init<>())
      .def_readwrite("role", &AssetPlace::role)
      .def_readwrite("longitude", &AssetPlace::longitude)
      .def_readwrite("latitude", &AssetPlace::latitude)
      .def_readwrite("altitude", &AssetPlace::altitude)
      .def(py::self == py::self);
  textAttribute(place, "body", &AssetPlace::body);
  textAttribute(place, "notes", &AssetPlace::notes);

  py::class_<Asset> asset(m, "Asset",
                          "A 3GPP asset box (titl auth perf gnre dscp cprt albm yrrc kywd loci "
                          "rtng clsf); the parts its code does not have are empty.");
  // keywords goes through the list conversion of pybind11/stl.h, so reading it gives a new list,
  // and appending to that leaves the asset unchanged; assign a whole list instead. place is handed
  // out by reference, so setting asset.place.latitude does change the asset.
  asset
      .def(py::init([](const Utf8& code, const Utf8& t, const Utf8& language) {
             // The code is not compared with the asset table here; members without an argument
             // keep Asset's defaults.
             Asset a;
             a.code = code.value;
             a.text = t.value;
             a.language = language.value;
             return a;
           }),
           py::arg("code") = Utf8{}, py::arg("text") = Utf8{}, py::arg("language") = Utf8{"und"})
      .def_readwrite("track", &Asset::track)
      .def_readwrite("year", &Asset::year)
      .def_readwrite("keywords", &Asset::keywords)
      .def_readwrite("place", &Asset::place)
      .def_readwrite("table", &Asset::table)
      .def(py::self == py::self)
      .def("__repr__", [](const Asset& a) {
        // Only code and text are shown, so two assets that differ in language alone print alike
        // but compare by all that Asset's == covers.
        return "Asset(" + py::repr(utf8Str(a.code)).cast<std::string>() + ", " +
               py::repr(utf8Str(a.text)).cast<std::string>() + ")";
      });
  textAttribute(asset, "code", &Asset::code);
  textAttribute(asset, "language", &Asset::language);
  textAttribute(asset, "text", &Asset::text);
  textAttribute(asset, "entity", &Asset::entity);
  textAttribute(asset, "criteria", &Asset::criteria);

  py::class_<UserDataText> box(m, "UserDataText", "A QuickTime text box: code and strings.");
  box.def_readonly("strings", &UserDataText::strings);
  box.def_property_readonly("code",
                            [](const UserDataText& b) { return utf8Str(itemCodeText(b.code)); });

  // No constructor is bound and no attribute can be reassigned, so Python receives these objects
  // from C++ and cannot build one.
  py::class_<UserData>(m, "UserData",
                       "A udta's text boxes and assets in file order, and the codes of its other "
                       "boxes (kept as they are).")
      .def_readonly("texts", &UserData::texts)
      .def_readonly("assets", &UserData::assets)
      .def_property_readonly("others", [](const UserData& d) {
        // Each read builds a new list, so changes to it do not reach the user data.
        py::list out;
        for (const std::string& code : d.others) out.append(utf8Str(itemCodeText(code)));
        return out;
      });
}

}  // namespace quorvane::python
