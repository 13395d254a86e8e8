// quorvane.TagFile: every item of a file, typed through the catalogue, covers
// as bytes, freeform items, and saving only what changed.
#include <pybind11/stl.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "binding.h"
#include "quorvane/catalogue.h"
#include "quorvane/edit.h"
#include "quorvane/image.h"
#include "source.h"

namespace quorvane::python {

namespace {

// One open file. Calls from several threads take turns: a call waits for the
// mutex without holding the GIL (the holder may need the GIL to convert a
// value), and the file work of open, save and close runs without the GIL.
struct OpenFile {
  // Guards file and the reads made through source. Most bound methods take it through lock(),
  // which keeps or regains the GIL; save(), close(), __exit__ and saveAll() release the GIL and
  // then lock it directly.
  std::mutex mutex;
  // Members are destroyed in reverse order, so declaring source before file is what makes the file
  // go first. It is set once in openFile() and stays after a close, so path and error labels still
  // work on a closed file.
  std::unique_ptr<Source> source;  // outlives the file, which reads through it
  // Empty means closed: so it is until openFile() fills it, and again once save(), close(),
  // __exit__ or saveAll() resets it. Nothing reopens it.
  std::optional<TagFile> file;

  // One call's turn. A file object read meanwhile (chapters read from it) is put back
  // where the caller left it when the turn ends.
  struct Turn {
    // The lock lives as long as the Turn, so a method that starts with `auto lock = f.lock()`
    // holds the mutex until it returns or throws, its locals declared later having been destroyed
    // first.
    std::unique_lock<std::mutex> held;
    const Source* source;
    // The body of a destructor runs before the members are destroyed, so the position is put back
    // while the mutex is still held and no other call can move the file object in between.
    // Declaring it also leaves Turn without a move constructor: lock() has to return it as a
    // temporary built straight in the caller's variable.
    ~Turn() {
      if (held.owns_lock()) source->restorePosition();
    }
  };
  Turn lock() {
    // The first try does not block, so a call that finds the file free goes on without giving up
    // the GIL.
    std::unique_lock<std::mutex> held(mutex, std::try_to_lock);
    if (!held.owns_lock()) {
      // Waiting with the GIL held would deadlock: the holder of the mutex may itself be waiting
      // for the GIL. The release ends with this block, after the mutex is won, so the caller goes
      // on with both.
      py::gil_scoped_release release;
      held.lock();
    }
    return Turn{std::move(held), source.get()};
  }

  // Call it with the mutex held. The reference points into the optional, so it is good only for
  // the current turn; another thread may close the file as soon as the turn ends.
  TagFile& open() {
    if (!file) throw py::value_error("the file is closed");
    return *file;
  }
  // The file for a call that changes it: a file opened for reading says so.
  TagFile& forEdit() {
    // Going through open() first means a closed file raises ValueError, whatever mode it had been
    // opened in.
    TagFile& f = open();
    if (!f.isEditable()) {
      fail(MP4_REASON_INVALID_ARGUMENT, "change",
           "it was opened for reading; open it with edit=True to change it");
    }
    return f;
  }
  // Common way out for library failures: it adds the file's label and the action to the reason,
  // and goes through Source::raise so that an exception left by a failing file object becomes the
  // cause. It never returns, so callers can use their result right after the test.
  [[noreturn]] void fail(MP4Reason reason, const char* action, std::string detail = {}) const {
    const bool isPath = source->kind == Source::Kind::Path;
    source->raise(ReasonError{reason, source->label(), action, std::move(detail), isPath});
  }
  // A value the edit API refuses for what it is (out of its row's range) is a
  // ValueError with the API's own words; other failures are quorvane.Error.
  void check(const Status& status, const char* action = "change") const {
    // The detail is looked at before the reason, because a refused value carries both and must
    // come out as ValueError rather than quorvane.Error. A good status without detail passes
    // through both tests and the call returns normally.
    if (!status.detail.empty()) throw py::value_error(status.detail);
    if (!status) fail(status.reason, action);
  }
};

// The format's name: by the cover's type code, else by what the bytes hold (any
// format the decoders read); None for bytes that are no image.
py::object formatName(const Cover& cover) {
  // A known type code decides alone, without looking at the bytes. A cover stored as PNG is called
  // PNG even if its bytes hold something else.
  if (cover.format != CoverFormat::Unknown) return py::str(coverFormatName(cover.format));
  BitmapRepRef rep;
  {
    // Decoding can take a while and touches no Python object, so other threads may run meanwhile.
    // The inner block ends before the result is turned into a Python object, which needs the GIL
    // again.
    py::gil_scoped_release release;
    rep = BitmapRep::withFileBytes(cover.bytes.data(), cover.bytes.size());
  }
  if (!rep) return py::none();
  return py::str(imageFormatName(rep->sourceFormat()));
}

// None maps to Unknown, the same value that makes formatName() go by the bytes. Anything else is
// passed through str() first, so a wrong type ends in the ValueError below that lists the choices,
// as a wrong name does.
CoverFormat coverFormat(const py::object& name) {
  if (name.is_none()) return CoverFormat::Unknown;
  if (auto format = coverFormatNamed(utf8Of(py::str(name), "a cover format"))) return *format;
  // Each name brings its own comma and space, so the list runs on into the closing words: "JPEG,
  // PNG, " followed by "or None".
  std::string names;
  for (CoverFormat f : coverFormats()) names += std::string(coverFormatName(f)) + ", ";
  throw py::value_error("a cover format is one of " + names + "or None");
}

py::bytes bytesOf(std::span<const uint8_t> v) { return toBytes(v.data(), v.size()); }

// The view only borrows the memory of the bytes object, so the vector copies it out; the result no
// longer depends on the Python object. The length comes from the view, so NUL bytes inside the
// value are kept.
std::vector<uint8_t> vectorOf(const py::bytes& b) {
  const std::string_view view = b;
  return {view.begin(), view.end()};
}

// Turns an unknown key into a KeyError carrying that key. Some callers want only this check and
// drop the row.
const ItemRow& rowOf(const std::string& key) {
  const ItemRow* row = findItemRow(key);
  if (!row) throw py::key_error(key);
  return *row;
}

py::list strList(const std::vector<std::string>& values) {
  py::list out;
  for (const std::string& v : values) out.append(utf8Str(v));
  return out;
}

// A Python value as T, or TypeError naming what was wanted.
template <typename T>
T valueAs(const py::handle& value, const std::string& wanted) {
  // pybind11 would let a cast_error reach Python as RuntimeError; a wrong argument should be a
  // TypeError, with words the caller chose.
  try {
    return value.cast<T>();
  } catch (const py::cast_error&) {
    throw py::type_error("expected " + wanted);
  }
}

// A str must be tested before the loop, since it is iterable too: "abc" would otherwise become the
// three texts "a", "b" and "c". An empty list gives an empty vector, and a value that cannot be
// iterated raises Python's own TypeError from the loop.
std::vector<std::string> textsOf(const py::handle& value) {
  if (py::isinstance<py::str>(value)) return {utf8Of(value)};
  std::vector<std::string> out;
  for (const py::handle& v : value) {
    if (!py::isinstance<py::str>(v)) throw py::type_error("text values are str");
    out.push_back(utf8Of(v));
  }
  return out;
}

// A QuickTime value as Python gives it: str, int (signed when it fits 64 bits signed),
// float, Cover or Data.
QuickTimeValue quickTimeValueFrom(const py::handle& value) {
  // bool is a subclass of int in Python, so this test has to come before the one for int, or True
  // would be stored as the number 1.
  if (py::isinstance<py::bool_>(value)) {
    throw py::type_error("a QuickTime value is str, int, float, Cover or Data, not bool");
  }
  if (py::isinstance<py::str>(value)) return value.cast<Utf8>();
  if (py::isinstance<py::int_>(value)) {
    const py::int_ n = py::reinterpret_borrow<py::int_>(value);
    // The sign picks the conversion: negative numbers need the signed one, while the unsigned one
    // below reaches twice as far for the others.
    if (n < py::int_(0)) {
      int overflow = 0;
      // This call reports a number out of range through overflow and sets no Python exception, so
      // there is nothing to clear. -2^63 is the lowest number taken; one less sets overflow and
      // ends in ValueError.
      const long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
      if (overflow) throw py::value_error("a QuickTime integer takes 64 bits at most");
      return int64_t(v);
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(n.ptr());
    if (PyErr_Occurred()) {
      // The unsigned conversion does leave an OverflowError behind for 2^64 and above. It has to
      // be cleared before another exception is thrown, or Python would hold a stale error next to
      // the new one.
      PyErr_Clear();
      throw py::value_error("a QuickTime integer takes 64 bits at most");
    }
    // Signed is preferred whenever it holds the number: 5 and 2^63 - 1 become int64_t, 2^63
    // becomes uint64_t. The type matters, since it selects the alternative of QuickTimeValue that
    // is passed on.
    if (v <= uint64_t(INT64_MAX)) return int64_t(v);
    return uint64_t(v);
  }
  if (py::isinstance<py::float_>(value)) return value.cast<double>();
  if (py::isinstance<Cover>(value)) return value.cast<Cover>();
  if (py::isinstance<ItemData>(value)) return value.cast<ItemData>();
  throw py::type_error("a QuickTime value is str, int, float, Cover or Data");
}

// The way back from quickTimeValueFrom(): each alternative is cast by its own C++ type, so the
// signed and the unsigned integer both arrive as a plain Python int.
py::object quickTimeObject(const QuickTimeValue& value) {
  return std::visit([](const auto& v) -> py::object { return py::cast(v); }, value);
}

// Takes any iterable of Cover, in order. One element of another type fails the whole call before
// anything reaches the file.
std::vector<Cover> coversOf(const py::handle& value) {
  std::vector<Cover> out;
  for (const py::handle& v : value) out.push_back(valueAs<Cover>(v, "a list of Cover"));
  return out;
}

// Joins several lambdas into one object with an overload for each, so that std::visit picks the
// lambda by the type the variant holds. An exact match wins, which keeps a bool out of the
// uint64_t lambda.
template <typename... F>
struct Visitor : F... {
  using F::operator()...;
};
// Deduction guide: lets Visitor{...} take its base classes from the lambdas given, whose types
// cannot be written out.
template <typename... F>
Visitor(F...) -> Visitor<F...>;

// The field's TagValue, visited once; a text row gives its first text, a list row or
// the covers an empty list when absent.
py::object typedValue(const TagFile& file, const std::string& key) {
  // Credit keys are asked about first, because rowOf() throws for a key without a catalogue row.
  // From here on a null row means the key is a credit.
  const ItemRow* row = isCreditKey(key) ? nullptr : &rowOf(key);
  // A freeform row is refused before the file is read: its items are told apart by mean and name,
  // which this call does not take.
  if (row && row->kind == ItemKind::Freeform) {
    throw py::key_error("freeform items are read with freeform(mean, name)");
  }
  const bool list = row && (row->kind == ItemKind::TextList || row->kind == ItemKind::CoverList);
  const std::optional<TagValue> value = file.value(key);
  // Only list rows turn absence into an empty list, so that callers can loop over the result
  // unchecked. Other rows and credits give None.
  if (!value) return list ? py::object(py::list()) : py::none();
  return std::visit(
      Visitor{
          [&](const std::vector<std::string>& texts) -> py::object {
            // A row's kind settles it: Text gives the first text, TextList a list even for a
            // single text. A credit has no kind, so one text comes back as str unless the key is a
            // name list: {"A"} gives "A" for a plain credit, ["A"] for a name list and {"A", "B"}
            // a list for both.
            const bool one =
                row ? row->kind == ItemKind::Text : texts.size() == 1 && !isNameList(key);
            return one ? py::object(utf8Str(texts.front())) : strList(texts);
          },
          [](uint64_t n) -> py::object { return py::int_(n); },
          [](bool flag) -> py::object { return py::bool_(flag); },
          [](const NumberPair& p) -> py::object { return py::make_tuple(p.index, p.total); },
          [](const std::vector<Cover>& covers) -> py::object { return py::cast(covers); },
      },
      *value);
}

// A Python value as the TagValue of the row's kind.
TagValue tagValueOf(const ItemRow& row, const std::string& key, const py::handle& value) {
  // None never gets here, since setTyped() takes it as a removal. Each case checks the Python type
  // itself, so that the error names the key or the wanted form.
  switch (row.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      return textsOf(value);
    case ItemKind::Integer:
    case ItemKind::GenreId:
      if (!py::isinstance<py::int_>(value)) throw py::type_error(key + " takes an int");
      // Negative or past 64 bits: past every row's range, told as the API tells it.
      if (value.attr("__lt__")(0).cast<bool>() || value.attr("bit_length")().cast<int>() > 64) {
        // The test above is made on the Python int, which has no size limit; the cast below would
        // fail on such a number with a less useful error. 2^64 - 1 has a bit length of 64 and
        // passes, 2^64 has 65 and stops here.
        throw py::value_error(valueRangeProblem(row));
      }
      // Fitting 64 bits is all that is known at this point. A row with a smaller maximum is left
      // to setValue(), whose refusal check() turns into ValueError.
      return value.cast<uint64_t>();
    case ItemKind::Boolean:
      // Takes True and False only; the ints 0 and 1 are refused.
      if (!py::isinstance<py::bool_>(value)) throw py::type_error(key + " takes a bool");
      return value.cast<bool>();
    case ItemKind::NumberPair: {
      // A str is a sequence as well, so it is turned away before the pair conversion, with a
      // message that names the key.
      if (py::isinstance<py::str>(value)) throw py::type_error(key + " takes (index, total)");
      // The two numbers stay Python ints here rather than going straight to uint16_t, so that one
      // that is too large gets the range message below and not a failed conversion.
      auto [index, total] = valueAs<std::pair<py::int_, py::int_>>(value, "(index, total)");
      // Index and total share the bounds 0 to row.maximum and are not compared with each other:
      // with a maximum of 65535, (3, 12) passes, and so does (12, 3), while (-1, 12) and (1,
      // 65536) raise ValueError.
      for (const py::int_& n : {index, total}) {
        if (n.attr("__lt__")(0).cast<bool>() || n.attr("__gt__")(row.maximum).cast<bool>()) {
          throw py::value_error(valueRangeProblem(row));
        }
      }
      // The casts count on the loop above and on the maximum of a pair row being no more than
      // 65535, the largest uint16_t.
      return NumberPair{index.cast<uint16_t>(), total.cast<uint16_t>()};
    }
    case ItemKind::CoverList:
      return coversOf(value);
    case ItemKind::Freeform:
      break;
  }
  // The Freeform case leaves the switch by its break and ends up here; the other cases return or
  // throw.
  throw py::key_error("freeform items are set with set_freeform(mean, name, values)");
}

Status setTyped(TagFile& file, const std::string& key, const py::handle& value) {
  // Credits come first because they need no catalogue row. Their value is stored as texts, a lone
  // str as a list of one.
  if (isCreditKey(key)) {
    if (value.is_none()) return file.setValue(key, std::nullopt);
    return file.setValue(key, TagValue{textsOf(value)});
  }
  // The row is looked up before None is considered, so removing an unknown key is a KeyError too
  // and not a silent success.
  const ItemRow& row = rowOf(key);
  if (value.is_none()) return file.setValue(key, std::nullopt);
  return file.setValue(key, tagValueOf(row, key, value));
}

// Serves as the constructor of TagFile. It takes no lock, since no other thread can reach the
// object before it is returned.
std::shared_ptr<OpenFile> openFile(const py::object& source, bool edit, bool barriers) {
  auto out = std::make_shared<OpenFile>();
  // The source has to be in place before the open: openSource() works on it, and fail() asks it
  // for the label. When the open fails, the exception drops the OpenFile and its source with it.
  out->source = sourceOf(source, edit);
  // The flag is the negative of the argument: barriers=True passes 0, barriers=False passes
  // MP4_MODIFY_NO_BARRIERS.
  Result<TagFile> opened = openSource(*out->source, edit, barriers ? 0 : MP4_MODIFY_NO_BARRIERS);
  if (!opened) out->fail(opened.reason, "open");
  out->file = std::move(opened.value);
  return out;
}

// Chapters in Python: seconds as floats.
struct PyChapter {
  // Seconds, where the library's Chapter counts whole milliseconds; chapterOf() and
  // millisecondsOf() convert between them.
  double start = 0;
  // For reading only in effect: chaptersOf() does not look at it, so changing it changes nothing
  // in the file.
  double duration = 0;
  std::string title;
  // Compares the duration too, so a chapter built with the default duration of 0 is not equal to
  // the same chapter read back with a real one.
  bool operator==(const PyChapter&) const = default;
};

// `a == b` for a value type: NotImplemented for another type, so that Python goes on
// (`x == None` is False, `x in [None]` works) instead of raising TypeError.
template <typename T>
py::object equalTo(const T& a, const py::object& b) {
  // NotImplemented is a shared object that py::object will release once when it goes away, so a
  // reference is taken here by borrowing.
  if (!py::isinstance<T>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
  return py::bool_(a == b.cast<const T&>());
}

PyChapter chapterOf(const Chapter& c) {
  // The casts come before the division, so the fraction survives: 1500 ms becomes 1.5, where an
  // integer division would give 1.
  return {double(c.startMs) / 1000, double(c.durationMs) / 1000, c.title};
}

// A start in seconds as whole milliseconds; ValueError for what is no time.
uint64_t millisecondsOf(const py::handle& seconds) {
  // Checked by type first, so that a str or None raises a TypeError that says what a start is, not
  // the general error of a failed cast.
  if (!py::isinstance<py::int_>(seconds) && !py::isinstance<py::float_>(seconds)) {
    throw py::type_error("a chapter's start is a number of seconds");
  }
  const double s = seconds.cast<double>();
  // Up to what a 64-bit millisecond count holds, with room for the rounding.
  if (!(s >= 0) || !(s < 9.2e15)) {
    // The comparisons are negated so that NaN, for which both are false, is refused along with
    // negative and infinite values. The upper bound of 9.2e15 seconds is 9.2e18 ms, below the
    // 1.8e19 or so that a uint64_t holds.
    throw py::value_error("a chapter's start is a number of seconds from 0 to 9.2e15");
  }
  // Adding 0.5 before the cast, which cuts off the fraction, rounds to the nearest millisecond:
  // 1.2346 s is 1234.6 ms, then 1235.1, stored as 1235. Without it the result would be 1234.
  return uint64_t(s * 1000 + 0.5);
}

std::vector<Chapter> chaptersOf(const py::handle& list) {
  // A str is iterable, so it is refused by name. An empty one would otherwise pass as an empty
  // list, which removes the chapters.
  if (py::isinstance<py::str>(list) || !py::isinstance<py::iterable>(list)) {
    throw py::type_error("set_chapters takes a list of Chapter");
  }
  std::vector<Chapter> out;
  for (const py::handle& item : list) {
    // Goes by attributes and not by type, so any object with start and title will do. A chapter
    // given as a tuple lacks them and raises TypeError.
    if (!py::hasattr(item, "start") || !py::hasattr(item, "title")) {
      throw py::type_error("a chapter is a Chapter (or has start and title)");
    }
    // The start is rounded here once more, because the attribute can be set to any float after
    // construction. The order of the starts is not checked in this loop: that is left to
    // setChapters(), whose refusal reaches Python through check().
    out.push_back({millisecondsOf(item.attr("start")), 0, utf8Of(item.attr("title"), "a title")});
  }
  return out;
}

// save_all: every file's mutex is taken in address order without the GIL, so two
// batches sharing files, or a batch and a single call, never wait on each other in a
// circle.
py::list saveAll(const std::vector<std::shared_ptr<OpenFile>>& files) {
  // Plain pointers are enough for sorting and locking: the shared_ptrs in files keep the objects
  // alive for the whole call, also while the GIL is released.
  std::vector<OpenFile*> order;
  for (const auto& f : files) order.push_back(f.get());
  std::sort(order.begin(), order.end());
  // After the sort equal pointers are neighbours, so one pass finds a file given twice. It must be
  // caught before the locking below, since a thread may not lock a std::mutex it already holds.
  if (std::adjacent_find(order.begin(), order.end()) != order.end()) {
    throw py::value_error("a file is given twice");
  }
  std::vector<Status> saved;
  bool closed = false;
  {
    // Released before the first mutex is waited for, for the same reason as in lock(): a holder
    // may need the GIL to finish. Until the block ends no Python object may be touched, so results
    // are kept in plain C++ values.
    py::gil_scoped_release release;
    // Declared after release, so it is destroyed first: the mutexes are free again before this
    // thread waits to get the GIL back.
    std::vector<std::unique_lock<std::mutex>> held;
    // All the locks are taken before the first file is looked at, so none can be closed by another
    // thread between the check and the save.
    for (OpenFile* f : order) held.emplace_back(f->mutex);
    std::vector<TagFile*> open;
    for (const auto& f : files) {
      closed = closed || !f->file;
      // Filled in the caller's order, not in lock order, so that results can be matched by index.
      // A null entry stands for a closed file and never reaches TagFile::saveAll(), because closed
      // is then set.
      open.push_back(f->file ? &*f->file : nullptr);
    }
    // One closed file stops the whole batch before anything is written, and the other files stay
    // open.
    if (!closed) {
      saved = TagFile::saveAll(open);
      // A complete set of results closes the files, whether each was saved or failed. Any other
      // number of results cannot be matched to files and is reported below as lack of memory.
      if (saved.size() == files.size()) {
        for (const auto& f : files) f->file.reset();
      }
    }
  }
  if (closed) throw py::value_error("a file is closed");
  if (saved.size() != files.size()) throw ReasonError{MP4_REASON_NO_MEMORY, ""};
  py::list out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Source& source = *files[i]->source;
    // A failure is put into the list as an exception object instead of being raised, so the
    // results of the other files are not lost. saved[i] belongs to files[i], whatever order the
    // locks were taken in.
    out.append(saved[i] ? py::none()
                        : errorOf({saved[i].reason,
                                   source.label(),
                                   "save",
                                   {},
                                   source.kind == Source::Kind::Path}));
  }
  return out;
}

}  // namespace

// Registers the value types before TagFile, so that the signatures pybind11 writes into its help
// can show their Python names. Most TagFile methods follow one pattern: take a turn with lock(),
// reach the file through open() to read or forEdit() to change, then pass a failure to fail() or
// check(). Arguments with a C++ type are converted before the body runs, so a wrong type is
// reported without waiting for the mutex.
void bindTagFile(py::module_& m) {
  py::enum_<ItemKind>(m, "ItemKind", "How a catalogue row's value is stored.")
      .value("TEXT", ItemKind::Text)
      .value("TEXT_LIST", ItemKind::TextList)
      .value("INTEGER", ItemKind::Integer)
      .value("NUMBER_PAIR", ItemKind::NumberPair)
      .value("BOOLEAN", ItemKind::Boolean)
      .value("GENRE_ID", ItemKind::GenreId)
      .value("COVER_LIST", ItemKind::CoverList)
      .value("FREEFORM", ItemKind::Freeform);

  py::class_<ItemRow>(m, "CatalogueRow", "One kind of item the library knows.")
      .def_property_readonly("code", [](const ItemRow& r) { return utf8Str(itemCodeText(r.code)); })
      .def_readonly("kind", &ItemRow::kind)
      .def_readonly("width", &ItemRow::width)
      .def_readonly("maximum", &ItemRow::maximum)
      .def_property_readonly("name", [](const ItemRow& r) { return std::string(r.name); })
      .def_property_readonly("record_field",
                             [](const ItemRow& r) -> py::object {
                               // An empty name means the row has no record field, which Python
                               // sees as None and not as "".
                               if (r.recordField.empty()) return py::none();
                               return py::str(std::string(r.recordField));
                             })
      .def_property_readonly("option", [](const ItemRow& r) { return optionName(r.name); })
      .def_property_readonly(
          "mean",
          [](const ItemRow& r) -> py::object {
            if (!r.isNamedFreeform()) return py::none();
            return utf8Str(std::string(r.mean));
          },
          "A well-known freeform item's mean (com.apple.iTunes); None for other rows.")
      .def_property_readonly(
          "freeform_name",
          [](const ItemRow& r) -> py::object {
            if (!r.isNamedFreeform()) return py::none();
            return utf8Str(std::string(r.freeformName));
          },
          "A well-known freeform item's name (\"MusicBrainz Track Id\"); None for other rows.")
      .def("__repr__", [](const ItemRow& r) {
        return py::str("<quorvane.CatalogueRow {} {}>")
            .format(utf8Str(itemCodeText(r.code)), std::string(r.name));
      });
  m.def(
      "catalogue",
      [] {
        py::list out;
        for (const ItemRow& row : itemCatalogue()) {
          // The reference policy hands out the catalogue's own row without copying or owning it,
          // so rows must stay where they are for as long as Python may hold one.
          out.append(py::cast(&row, py::return_value_policy::reference));
        }
        return out;
      },
      "Every item kind the typed calls know, in the catalogue's order.");

  py::class_<ItemData>(m, "Data", "One data atom: its type code, locale and value bytes.")
      .def(py::init([](const py::bytes& value, uint32_t typeCode, uint32_t locale) {
             // The fields are filled in the order of the struct, type code first, while the Python
             // constructor takes the value first.
             return ItemData{typeCode, locale, vectorOf(value)};
           }),
           py::arg("value"), py::arg("type_code") = 0, py::arg("locale") = 0,
           "A data atom of these value bytes, type code (1 UTF-8 text, 21 signed integer, 0 "
           "binary, ...) and locale.")
      .def_readwrite("type_code", &ItemData::typeCode, "The data type code (low 24 bits).")
      .def_readwrite("locale", &ItemData::locale, "The locale (0: none).")
      .def_property(
          "value", [](const ItemData& d) { return bytesOf(d.value); },
          [](ItemData& d, const py::bytes& b) { d.value = vectorOf(b); }, "The value bytes.")
      .def("__eq__", &equalTo<ItemData>)
      .def("__repr__", [](const ItemData& d) {
        return py::str("<quorvane.Data type_code={} locale={} {} bytes>")
            .format(d.typeCode, d.locale, d.value.size());
      });

  py::class_<FileItem>(m, "Item", "One item as it stands in the file.")
      .def_property_readonly(
          "code", [](const FileItem& i) { return utf8Str(itemCodeText(i.code)); },
          "The item's four-character code (\"\\u00a9nam\", \"----\").")
      .def_property_readonly(
          "mean",
          [](const FileItem& i) -> py::object {
            // Absent and empty are kept apart: a mean that is present but empty gives "", and only
            // a missing one gives None.
            return i.mean ? py::object(utf8Str(*i.mean)) : py::none();
          },
          "A freeform item's mean; None for other items.")
      .def_property_readonly(
          "name",
          [](const FileItem& i) -> py::object {
            return i.name ? py::object(utf8Str(*i.name)) : py::none();
          },
          "A freeform item's name; None for other items.")
      .def_readonly("data", &FileItem::data, "Its data atoms, as Data.")
      .def("__repr__", [](const FileItem& i) {
        return py::str("<quorvane.Item {}>").format(utf8Str(itemCodeText(i.code)));
      });

  py::class_<Cover>(m, "Cover", "A cover image as stored: its format and its file bytes.")
      .def(py::init([](const py::bytes& data, const py::object& format) {
             // Without a format the cover is left as Unknown, and its format property then answers
             // from the bytes.
             return Cover{coverFormat(format), vectorOf(data)};
           }),
           py::arg("data"), py::arg("format") = py::none(),
           "A cover of an image file's bytes. format: the type code to store it with, \"JPEG\", "
           "\"PNG\", \"GIF\" or \"BMP\" (any case); None stores the code the bytes call for "
           "(the format by its content for those four, else no image code).")
      .def_property_readonly(
          "format", [](const Cover& c) { return formatName(c); },
          "The image format: \"JPEG\", \"PNG\", \"GIF\", \"BMP\", \"WebP\", \"HEIF\", "
          "\"AVIF\", \"TIFF\" or \"JPEG 2000\", by the stored type code, else by the bytes; "
          "None when they hold no image the library decodes.")
      .def_property_readonly(
          "data", [](const Cover& c) { return bytesOf(c.bytes); }, "The image file's bytes.")
      .def("__eq__", &equalTo<Cover>)
      .def("__repr__", [](const Cover& c) {
        // For a cover without a known type code this decodes the bytes, as the format property
        // does; the answer is not kept between calls.
        return py::str("<quorvane.Cover {} {} bytes>").format(formatName(c), c.bytes.size());
      });

  py::class_<PyChapter>(m, "Chapter", "One chapter: its start and duration in seconds, and title.")
      .def(py::init([](const py::object& start, const Utf8& title, double duration) {
             // The start goes to milliseconds and back, so the object shows at once what can be
             // stored: 1.5004 becomes 1500 ms and reads as 1.5. The duration is taken as given.
             return PyChapter{double(millisecondsOf(start)) / 1000, duration, title.value};
           }),
           py::arg("start"), py::arg("title") = "", py::arg("duration") = 0.0,
           "A chapter starting `start` seconds in. The duration is not stored: each chapter "
           "lasts until the next starts, the last until the movie ends.")
      .def_readwrite("start", &PyChapter::start, "Seconds from the start of the movie.")
      .def_readwrite("duration", &PyChapter::duration,
                     "Seconds until the next chapter (the last: until the movie ends).")
      .def_property(
          "title", [](const PyChapter& c) { return utf8Str(c.title); },
          [](PyChapter& c, const Utf8& title) { c.title = title.value; }, "The title.")
      .def("__eq__", &equalTo<PyChapter>)
      .def("__repr__", [](const PyChapter& c) {
        return py::str("<quorvane.Chapter {:.3f}s +{:.3f}s {!r}>")
            .format(c.start, c.duration, utf8Str(c.title));
      });

  py::class_<OpenFile, std::shared_ptr<OpenFile>>(
      m, "TagFile",
      "A file open for reading, or for editing (edit=True). Typed calls name an item by code "
      "(\"\\u00a9nam\"), JSON name (\"sortArtist\") or option name (\"sort-artist\"). save() "
      "writes only what changed and closes; leaving a with block or close() closes without "
      "saving.\n\n"
      "A crash during save() leaves a file with its old or its new metadata; for a file "
      "object that holds where its writes reach the disk in order (with a descriptor, "
      "fileno(), the save makes them durable with fdatasync); in memory there is no crash to "
      "survive.")
      .def(py::init(&openFile), py::arg("source"), py::arg("edit") = false,
           py::arg("barriers") = true,
           "source: a path (str, bytes or os.PathLike); the file's bytes (bytes that start "
           "with a NUL byte, as an MPEG-4 file does; bytearray, memoryview or any buffer), read "
           "in place and only for reading; or a seekable binary file object, saved through "
           "when it is writable (edit=True needs that), its fileno() used to lock and to make "
           "the save durable.\n"
           "edit: open for editing (setters and save()).\n"
           "barriers=False saves without waiting for the disk (faster, not crash-durable).")
      .def_property_readonly(
          "path",
          [](const OpenFile& f) -> py::object {
            // No turn is taken here: the kind and the path are not changed once the constructor
            // has returned, so this also answers while another thread is saving.
            if (f.source->kind != Source::Kind::Path) return py::none();
            // The file system decoding undoes the encoding of os.fsencode, so a name that is not
            // valid text still comes back as a str that opens the same file. The call returns a
            // new reference, hence steal and not borrow.
            return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                f.source->path.data(), Py_ssize_t(f.source->path.size())));
          },
          "The path it was opened by (as str); None for bytes and file objects.")
      .def_property_readonly(
          "editable",
          [](OpenFile& f) {
            auto lock = f.lock();
            // A closed file answers False here instead of raising, as do the two properties below
            // in their own way, so the state can be asked for at any time.
            return f.file && f.file->isEditable();
          },
          "Whether it is open for editing.")
      .def_property_readonly(
          "read_only_reason",
          [](OpenFile& f) {
            auto lock = f.lock();
            // The reason belongs to the open file and is not kept: after save() or close() this
            // gives Reason.NONE even for a file that was cut short.
            return f.file ? f.file->readOnlyReason() : MP4_REASON_NONE;
          },
          "Reason.CUT_SHORT for a partial download (only the items wholly "
          "inside the file read; it cannot be saved), else Reason.NONE.")
      .def_property_readonly(
          "closed",
          [](OpenFile& f) {
            auto lock = f.lock();
            return !f.file;
          },
          "Whether save() or close() has closed it.")
      .def_property_readonly(
          "properties",
          [](OpenFile& f) {
            auto lock = f.lock();
            Result<MovieProperties> read = f.open().properties();
            // fail() throws with the turn still in scope, so unwinding ends it as a normal return
            // does: the position of a file object is put back, then the mutex is freed.
            if (!read) f.fail(read.reason, "read");
            return propertiesObject(std::move(*read.value));
          },
          "What the file plays (quorvane.Properties), read from its moov.")
      .def(
          "field",
          [](OpenFile& f, const Utf8& name) -> py::object {
            auto lock = f.lock();
            const auto found = f.open().field(name);
            if (!found) return py::none();
            return py::make_tuple(utf8Str(found->value), familyName(found->family));
          },
          py::arg("name"),
          "A field of several families (\"title\", \"make\", ...) as (value, family) from the "
          "first family that holds it, item list first; None when none does.")
      .def(
          "set_field",
          [](OpenFile& f, const Utf8& name, const std::optional<Utf8>& value,
             const std::vector<std::string>& families) {
            // The family names are worked out before the turn is taken, so an unknown name is a
            // ValueError even on a closed file. Each name sets a bit, so a repeated one has no
            // further effect.
            Families chosen = 0;
            for (const std::string& family : families) {
              bool known = false;
              for (Family each :
                   {Family::ItemList, Family::QuickTimeKeys, Family::UserData, Family::Assets}) {
                // Compared with the very names that field() returns, so a family taken from its
                // result can be passed back here.
                if (family == familyName(each)) {
                  chosen |= familyBit(each);
                  known = true;
                }
              }
              if (!known) throw py::value_error("no family is named '" + family + "'");
            }
            std::optional<std::string> text;
            // None leaves the text unset, which asks for the field's removal; an empty str is a
            // text and is passed on as one.
            if (value) text = value->value;
            auto lock = f.lock();
            f.check(f.forEdit().setField(name, text, chosen));
          },
          py::arg("name"), py::arg("value"),
          py::arg("families") =
              std::vector<std::string>{"itemList", "quickTimeKeys", "userData", "assets"},
          "Writes the field (None: removes it) in each of these families the file already "
          "holds; the item list always, where the field has a row there.")
      .def(
          "user_data",
          [](OpenFile& f, uint32_t track) {
            auto lock = f.lock();
            Result<UserData> read = f.open().userData(track);
            if (!read) f.fail(read.reason, "read the user data of");
            // Moved out of the result and returned by value. pybind11 converts it after the turn
            // has ended, so nothing returned may point into the file.
            return std::move(*read.value);
          },
          py::arg("track") = 0,
          "The QuickTime text boxes and 3GPP assets (quorvane.UserData) of the movie's udta "
          "(track 0) or of the track with this id; after a set, what save() will write.")
      .def(
          "track_user_data",
          [](OpenFile& f) {
            auto lock = f.lock();
            auto read = f.open().trackUserData();
            if (!read) f.fail(read.reason, "read the user data of");
            py::dict out;
            // The dict is built inside the turn, with the GIL held. The data of each track is
            // moved, since the list read is dropped right after.
            for (TrackUserData& t : *read.value) out[py::int_(t.track)] = std::move(t.data);
            return out;
          },
          "The user data of every track whose udta holds a text box or an asset, by track id.")
      .def(
          "set_user_data_text",
          [](OpenFile& f, const Utf8& code, const std::vector<LocalizedText>& strings,
             uint32_t track) {
            auto lock = f.lock();
            f.check(f.forEdit().setUserDataText(code, strings, track));
          },
          py::arg("code"), py::arg("strings"), py::arg("track") = 0,
          "Makes the text boxes of this code (\"\u00a9nam\") one box of these LocalizedText "
          "strings; an empty list removes them.")
      .def(
          "set_assets",
          [](OpenFile& f, const Utf8& code, const std::vector<Asset>& assets, uint32_t track) {
            auto lock = f.lock();
            f.check(f.forEdit().setAssets(code, assets, track));
          },
          py::arg("code"), py::arg("assets"), py::arg("track") = 0,
          "Makes the asset boxes of this code (\"titl\") these Asset objects; an empty list "
          "removes them.")
      .def(
          "items",
          [](OpenFile& f) {
            auto lock = f.lock();
            return f.open().items();
          },
          "Every item in file order.")
      .def(
          "get",
          [](OpenFile& f, const Utf8& key) {
            auto lock = f.lock();
            return typedValue(f.open(), key);
          },
          py::arg("key"),
          "The value of a catalogue row or a credit, typed by its kind: str (the first text), "
          "list of str, int, bool, (index, total), list of Cover; None when absent.")
      .def(
          "texts",
          [](OpenFile& f, const Utf8& key) {
            auto lock = f.lock();
            // Called for its KeyError alone; without it an unknown key could not be told from a
            // row that has no texts.
            rowOf(key);
            return strList(f.open().texts(key));
          },
          py::arg("key"), "Every text value of a text row.")
      .def(
          "set",
          [](OpenFile& f, const Utf8& key, const py::object& value) {
            auto lock = f.lock();
            if (!isCreditKey(key)) rowOf(key);  // an unknown key is a KeyError, read-only or not
            // forEdit() is evaluated before setTyped() runs, so a file opened for reading is
            // reported before a value of the wrong type. The value is converted during the turn,
            // because how to read it depends on the row.
            f.check(setTyped(f.forEdit(), key, value));
          },
          py::arg("key"), py::arg("value"),
          "Sets a catalogue row or a credit (\"studio\", \"cast\", ...): str or list of str, "
          "int, bool, (index, total), list of Cover; None removes it. Nothing changes when the "
          "file already holds the value; a credit's change keeps the rest of its item.")
      .def(
          "remove",
          [](OpenFile& f, const Utf8& key) {
            auto lock = f.lock();
            // No rowOf() here, since a code outside the catalogue may be removed as well; what the
            // library refuses comes back through check().
            f.check(f.forEdit().remove(key));
          },
          py::arg("key"), "Removes every item of the row's code (or of this code).")
      .def_property_readonly(
          "covers",
          [](OpenFile& f) {
            auto lock = f.lock();
            return f.open().covers();
          },
          "The covers, in stored order.")
      .def(
          "add_cover",
          [](OpenFile& f, const Cover& cover) {
            auto lock = f.lock();
            f.check(f.forEdit().addCover(cover));
          },
          py::arg("cover"), "Adds a cover after the others.")
      .def(
          "replace_cover",
          [](OpenFile& f, size_t index, const Cover& cover) {
            auto lock = f.lock();
            // The index is unsigned, so a negative one is a TypeError from pybind11 and does not
            // count from the end as in a Python list. An index past the last cover is left to the
            // library to judge.
            f.check(f.forEdit().replaceCover(index, cover));
          },
          py::arg("index"), py::arg("cover"), "Puts a cover in place of the one at index.")
      .def(
          "remove_cover",
          [](OpenFile& f, size_t index) {
            auto lock = f.lock();
            f.check(f.forEdit().removeCover(index));
          },
          py::arg("index"), "Removes the cover at index.")
      .def(
          "remove_covers",
          [](OpenFile& f) {
            auto lock = f.lock();
            f.check(f.forEdit().removeCovers());
          },
          "Removes every cover.")
      .def(
          "freeform",
          [](OpenFile& f, const Utf8& mean, const Utf8& name) {
            auto lock = f.lock();
            return f.open().freeform(mean, name);
          },
          py::arg("mean"), py::arg("name"),
          "Every data atom of the freeform items with this mean and name.")
      .def(
          "freeform_texts",
          [](OpenFile& f, const Utf8& mean, const Utf8& name) {
            auto lock = f.lock();
            return strList(f.open().freeformTexts(mean, name));
          },
          py::arg("mean"), py::arg("name"),
          "The values of the freeform items with this mean and name, as text.")
      .def(
          "set_freeform",
          [](OpenFile& f, const Utf8& mean, const Utf8& name, const py::object& values) {
            auto lock = f.lock();
            TagFile& file = f.forEdit();
            // A lone str stands for one text. It must be caught before the list is made, which
            // would split it into characters.
            if (py::isinstance<py::str>(values)) {
              f.check(file.setFreeformTexts(mean, name, {utf8Of(values)}));
              return;
            }
            // The values are walked more than once below, and an iterator can be walked only once,
            // so anything that is not a list yet is drawn into one first.
            const py::list all(values);
            // Starts as true, so an empty list counts as a list of texts and goes to
            // setFreeformTexts() with none.
            bool texts = true;
            for (const py::handle& v : all) texts = texts && py::isinstance<py::str>(v);
            if (texts) {
              f.check(file.setFreeformTexts(mean, name, textsOf(all)));
            } else {
              // Reached when at least one value is not a str. A list that mixes str and Data fails
              // the conversion and raises TypeError, with nothing changed.
              f.check(file.setFreeform(mean, name,
                                       valueAs<std::vector<ItemData>>(all, "str or Data values")));
            }
          },
          py::arg("mean"), py::arg("name"), py::arg("values"),
          "values: str or list of str (UTF-8 text), or a list of Data.")
      .def(
          "remove_freeform",
          [](OpenFile& f, const Utf8& mean, const Utf8& name) {
            auto lock = f.lock();
            f.check(f.forEdit().removeFreeform(mean, name));
          },
          py::arg("mean"), py::arg("name"), "Removes the freeform items with this mean and name.")
      .def(
          "data",
          [](OpenFile& f, const Utf8& code) {
            auto lock = f.lock();
            return f.open().data(code);
          },
          py::arg("code"), "The data atoms of every item of this code, catalogue row or not.")
      .def(
          "set_data",
          [](OpenFile& f, const Utf8& code, const std::vector<ItemData>& values) {
            auto lock = f.lock();
            f.check(f.forEdit().setData(code, values));
          },
          py::arg("code"), py::arg("values"),
          "Sets the items of this code (any but \"----\" and \"uuid\") to these data atoms.")
      .def(
          "quicktime",
          [](OpenFile& f, uint32_t track) {
            auto lock = f.lock();
            py::dict out;
            for (const QuickTimeItem& item : f.open().quickTimeItems()) {
              // Items of other tracks are passed over, and so are items without data atoms, which
              // makes data[0] below valid.
              if (item.trackId != track || item.data.empty()) continue;
              const py::str key = utf8Str(item.key);
              // The first item of a key wins: if two items share a key with the values "A" and
              // "B", the dict holds "A". Further items and data atoms are to be had from
              // quicktime_items().
              if (!out.contains(key)) out[key] = quickTimeObject(quickTimeValueOf(item.data[0]));
            }
            return out;
          },
          py::arg("track") = 0,
          "The QuickTime metadata keys of the movie (track 0) or of a track by its ID, each "
          "with its first value: str (text, the ISO 6709 location too), int, float, Cover "
          "(JPEG, PNG), or Data for any other type.")
      .def(
          "quicktime_items",
          [](OpenFile& f) {
            auto lock = f.lock();
            py::list out;
            for (const QuickTimeItem& item : f.open().quickTimeItems()) {
              // Nothing is dropped here: repeated keys, items without data and all data atoms of
              // an item are listed.
              out.append(py::make_tuple(item.trackId, utf8Str(item.key), item.data));
            }
            return out;
          },
          "Every QuickTime item as (track ID, 0 for the movie; key; list of Data), the movie's "
          "first.")
      .def(
          "set_quicktime",
          [](OpenFile& f, const Utf8& key, const py::object& value, uint32_t track) {
            // The conversion needs nothing from the file, so it is done before the turn: a bad
            // value raises its error without waiting, and the mutex is held for a shorter time.
            const QuickTimeValue converted = quickTimeValueFrom(value);
            auto lock = f.lock();
            f.check(f.forEdit().setQuickTimeValue(key, converted, track));
          },
          py::arg("key"), py::arg("value"), py::arg("track") = 0,
          "Sets a QuickTime key of the movie or of a track: str (UTF-8 text), int (signed "
          "when it fits 64 bits signed), float, Cover or Data. A new key is added after the "
          "others; nothing changes when the file holds the value.")
      .def(
          "remove_quicktime",
          [](OpenFile& f, const Utf8& key, uint32_t track) {
            auto lock = f.lock();
            f.check(f.forEdit().removeQuickTimeKey(key, track));
          },
          py::arg("key"), py::arg("track") = 0, "Removes a QuickTime key's items.")
      .def_property_readonly(
          "xmp",
          [](OpenFile& f) -> py::object {
            auto lock = f.lock();
            const auto packet = f.open().xmp();
            if (!packet) return py::none();
            // Given as bytes without decoding, so the packet comes out exactly as stored, whatever
            // its encoding. A packet that is present but empty gives b"", not None.
            return py::bytes(*packet);
          },
          "The XMP packet as stored (bytes of its XML text), from moov/udta (XMP_, else the "
          "XMP uuid box) or a top-level uuid box; None when there is none.")
      .def(
          "set_xmp",
          [](OpenFile& f, const py::object& packet) {
            std::string text;
            if (py::isinstance<py::str>(packet)) {
              text = packet.cast<Utf8>();
            } else if (py::isinstance<py::bytes>(packet)) {
              // The bytes are copied as they are, with no check of their encoding; only a str goes
              // through the conversion to UTF-8. A bytearray is neither and raises TypeError.
              text = packet.cast<std::string>();
            } else {
              throw py::type_error("the XMP packet is str or bytes");
            }
            auto lock = f.lock();
            f.check(f.forEdit().setXmp(text));
          },
          py::arg("packet"),
          "Sets the XMP packet as a whole (str, or bytes as stored) inside moov/udta. A packet "
          "that lies at the top level, outside the moov, is made free by the save once the "
          "new moov, whose packet counts over it, is in place.")
      .def(
          "remove_xmp",
          [](OpenFile& f) {
            auto lock = f.lock();
            f.check(f.forEdit().removeXmp());
          },
          "Removes the XMP packet; a top-level one is made free as set_xmp says, an empty XMP_ "
          "box left in moov/udta meanwhile.")
      .def_property_readonly(
          "xmp_boxes",
          [](OpenFile& f) {
            auto lock = f.lock();
            py::list out;
            for (const XmpBox& box : f.open().xmpBoxes()) {
              // Three kinds of change are named one by one, and whatever is left is called "made
              // free". A new XmpBoxChange value needs its own line here, or it would be reported
              // under that name.
              const char* change = box.change == XmpBoxChange::Added       ? "added"
                                   : box.change == XmpBoxChange::Rewritten ? "rewritten"
                                   : box.change == XmpBoxChange::Removed   ? "removed"
                                                                           : "made free";
              out.append(py::make_tuple(box.path, change, box.offset, box.empty));
            }
            return out;
          },
          "The boxes the save writes or frees for the XMP packet's change, as (path, "
          "\"added\" | \"rewritten\" | \"removed\" | \"made free\", offset of a top-level box, "
          "empty: the box holds no packet); [] when the packet is unchanged.")
      .def_property_readonly(
          "chapters",
          [](OpenFile& f) {
            auto lock = f.lock();
            Result<Chapters> read = f.open().chapters();
            if (!read) f.fail(read.reason, "read the chapters of");
            std::vector<PyChapter> out;
            // The chapters are copies in seconds. Changing one or the list has no effect on the
            // file until it is passed to set_chapters.
            for (const Chapter& c : read.value->list) out.push_back(chapterOf(c));
            return out;
          },
          "The chapters, from the chapter track when the file has one that reads, else from "
          "the Nero chpl box; after set_chapters, the list the save will write. An empty list "
          "when there are none.")
      .def(
          "set_chapters",
          [](OpenFile& f, const py::object& list) {
            // Walking the list can run Python code of the caller (an iterator, a property), so it
            // is finished before the mutex is taken. It also means a malformed list is reported
            // first, even on a closed file.
            const std::vector<Chapter> chapters = chaptersOf(list);
            auto lock = f.lock();
            f.check(f.forEdit().setChapters(chapters));
          },
          py::arg("chapters"),
          "Writes these chapters at save() (objects with start in seconds and title, such as "
          "Chapter), as a chapter track and a chpl box; an empty list removes the chapters. "
          "Starts must rise strictly; durations are not taken; a first start after 0 is kept. "
          "What the file cannot hold raises ValueError saying why: a chapter at or after the "
          "movie's end, and on a movie without a media track (a chpl only) more than 255 "
          "chapters or a title over 255 bytes.")
      .def(
          "save",
          [](OpenFile& f) {
            // Decided from the kind of source alone, before the mutex and before any closing: the
            // call raises the read-only error and the file stays open for reading.
            if (f.source->kind == Source::Kind::Bytes) {
              f.fail(MP4_REASON_READ_ONLY, "save",
                     "bytes are read-only; to edit in memory, open an io.BytesIO of them with "
                     "edit=True");
            }
            // Both results live outside the block below, so that errors are raised only after the
            // mutex is free and the GIL is held again.
            Status status;
            bool closed = false;
            {
              // save() does not use lock(), which would come back holding the GIL through the slow
              // file work. The GIL goes first and the mutex second, and they are given back in the
              // opposite order.
              py::gil_scoped_release release;
              std::lock_guard<std::mutex> lock(f.mutex);
              closed = !f.file;
              if (!closed) {
                status = f.file->save();
                // Closes whatever the status says, so after a failed save the file has to be
                // opened again; its unsaved changes are gone.
                f.file.reset();
              }
            }
            if (closed) throw py::value_error("the file is closed");
            // Does by hand what the end of a Turn would do. It stands before check(), so the
            // caller's position is put back after a failed save too.
            f.source->restorePosition();
            f.check(status, "save");
          },
          "Writes the changes (nothing when nothing changed) and closes; a file opened for "
          "reading is only closed. Error on failure, and then the file is as it was. Refused "
          "for bytes, which are read-only.")
      .def(
          "close",
          [](OpenFile& f) {
            // Waits for a running call to finish, without the GIL that call may need. Closing
            // twice does no harm, since resetting an empty optional does nothing.
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(f.mutex);
            f.file.reset();
          },
          "Closes without saving.")
      .def("__enter__", [](const std::shared_ptr<OpenFile>& f) { return f; })
      .def("__exit__", [](OpenFile& f, const py::args&) {
        // Same as close(), so it has no effect after a save() inside the block. It returns None,
        // which lets an exception raised in the block go on to the caller.
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(f.mutex);
        f.file.reset();
      });

  // The files arrive as shared_ptr, which works because TagFile is bound with shared_ptr as its
  // holder: the batch shares ownership with the Python objects, so they outlive the part that runs
  // without the GIL.
  m.def("save_all", &saveAll, py::arg("files"),
        "Saves several open files together, each as save() would and with the same guarantee "
        "for each file, their barriers shared, so the batch costs about the barriers of one "
        "save. Gives one entry per file, in order: None when it was saved, or the "
        "quorvane.Error it failed with (a failure does not stop the others). Every file is "
        "closed afterwards; until then each holds a descriptor. ValueError, with nothing saved, "
        "when a file is closed or given twice.");
}

}  // namespace quorvane::python
