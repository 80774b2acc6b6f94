/*
 * Gives Python objects that behave like lists, dicts and tuples without holding song data: a
 * record is a shared handle and a slot number, and reads and writes go through SongHandle::Get to
 * the C interface at that moment. The three record kinds share Record and RecordList through small
 * trait structs, and Entries turns a record's entry functions into a live sequence. Failures split
 * in two: a song or slot that is not there raises Error, a value the library refuses raises
 * ValueError. BindRecords must run before entries are read, since it makes the named tuple types.
 */
#include "records.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "songfields.h"

namespace py = pybind11;

namespace kelvor_python {
namespace {

// The named tuples that entries are read as, made when the module loads and
// kept alive by the module, which holds them as attributes.
struct TupleTypes {
  py::handle orderEntry, row, step, point, position;
};
TupleTypes tuples;

py::handle MakeTuple(py::module_& module, const char* name, const char* fields, const char* doc) {
  py::object type = py::module_::import("collections").attr("namedtuple")(name, fields);
  type.attr("__doc__") = doc;
  // pickle looks a class up by this module name, so it names the public package rather than the
  // extension module.
  type.attr("__module__") = "kelvor";
  // The attribute keeps the lasting reference. The handle returned below is borrowed, and the
  // local object drops its own reference on return, so this line has to come first.
  module.attr(name) = type;
  return type;
}

// What sets the records of one kind apart, for the code they share.
struct ChannelKind {
  static constexpr const char* kName = "Channel";
  // Slots are editable from this number on. With 0 the test in Record::editable lets all slots
  // through.
  static constexpr int kFirstEditable = 0;
  static int Count(const kelvor_song* s) { return kelvor_song_channel_count(s); }
  static const char* Name(const kelvor_song* s, int i) { return kelvor_song_channel_name(s, i); }
  static int SetName(kelvor_song* s, int i, const char* n) {
    return kelvor_song_set_channel_name(s, i, n);
  }
};
struct PartKind {
  static constexpr const char* kName = "Part";
  static constexpr int kFirstEditable = 0;
  static int Count(const kelvor_song* s) { return kelvor_song_part_count(s); }
  static const char* Name(const kelvor_song* s, int i) { return kelvor_song_part_name(s, i); }
  static int SetName(kelvor_song* s, int i, const char* n) {
    return kelvor_song_set_part_name(s, i, n);
  }
};
struct InstrumentKind {
  static constexpr const char* kName = "Instrument";
  static constexpr int kFirstEditable = 1;  // 0 is the placeholder
  static int Count(const kelvor_song* s) { return kelvor_song_ins_count(s); }
  static const char* Name(const kelvor_song* s, int i) { return kelvor_song_ins_name(s, i); }
  static int SetName(kelvor_song* s, int i, const char* n) {
    return kelvor_song_set_ins_name(s, i, n);
  }
};

// One record: its song and its slot. The slot stays valid while the count
// covers it; past the count every access raises Error. A value the library
// refuses for a record that is there raises ValueError.
template <typename Kind>
struct Record {
  Handle handle;
  int index;

  kelvor_song* song() const { return handle->Get(); }
  // The song, once the record is known to be in it (else Error), so that a
  // failure of the call that follows is the value's.
  kelvor_song* live() const {
    kelvor_song* s = song();
    // The name lookup doubles as the existence test: a null answer means that the slot is not in
    // the song.
    if (!Kind::Name(s, index)) ThrowLastError("no such record");
    return s;
  }
  kelvor_song* editable() const {
    // Tested before the song is touched, so the placeholder gives this message even when the song
    // is closed.
    if (index < Kind::kFirstEditable) {
      throw Error("instrument " + std::to_string(index) + " cannot be changed");
    }
    return live();
  }

  // U+FFFD for bytes that are not UTF-8, as the song's other hosts show them.
  py::str Name() const {
    const char* name = Kind::Name(song(), index);
    if (!name) ThrowLastError("no such record");
    return DecodedText(name, "replace");
  }
  void SetName(const py::object& name) {
    // The local keeps the text alive while the C call reads the pointer from get(). It is also
    // checked before the song, so a wrong type raises TypeError even on a closed song.
    const NameArgument text(name);
    CheckedValue(Kind::SetName(editable(), index, text.get()), "the name is refused");
  }
  bool operator==(const Record& other) const {
    // Handles compare by pointer, so records of two songs with the same content are unequal, while
    // two objects taken separately for one slot of a song are equal.
    return handle == other.handle && index == other.index;
  }
};

using Channel = Record<ChannelKind>;
using Part = Record<PartKind>;
using Instrument = Record<InstrumentKind>;

// The records of one kind in use, as a sequence.
template <typename Kind>
struct RecordList {
  Handle handle;

  int Size() const { return Checked(Kind::Count(handle->Get()), "no song"); }
  Record<Kind> At(py::ssize_t i) const {
    const int size = Size();
    // Negative indices count from the end, as in a Python list: with 4 records, -1 becomes 3,
    // while -5 becomes -1 and is refused below.
    if (i < 0) i += size;
    if (i < 0 || i >= size) throw py::index_error(std::string(Kind::kName) + " index out of range");
    return Record<Kind>{handle, static_cast<int>(i)};
  }
  py::list All() const {
    py::list records;
    // The size is read once and the records hold slots, not contents. The list keeps its length if
    // records are added later, but reading a name from it still shows the song as it is then.
    for (int i = 0, size = Size(); i < size; ++i) records.append(Record<Kind>{handle, i});
    return records;
  }
};

// Reading and writing the entries of a record as a list of tuples: `count`
// entries read by `get`; a list written by `set`, entry by entry, then its
// length by `setLength`.
template <typename Get>
py::list ReadEntries(int count, Get get) {
  py::list entries;
  for (int i = 0; i < count; ++i) entries.append(get(i));
  return entries;
}

template <typename Entry>
Entry AsEntry(const py::handle& value, py::ssize_t i) {
  try {
    // The tuple caster checks the number of fields as well as their types, so (1, 2, 3) given for
    // a pair fails here just as ("a", 2) does. A list such as [60, 17] passes, since a sequence of
    // the right length is enough.
    return value.cast<Entry>();
  } catch (const py::cast_error&) {
    throw py::type_error("entry " + std::to_string(i) + " is not a tuple of " +
                         std::to_string(std::tuple_size<Entry>::value) + " ints");
  }
}

template <typename Entry, typename Set, typename SetLength>
void WriteEntries(const py::sequence& entries, int capacity, Set set, SetLength setLength) {
  const auto count = static_cast<int>(py::len(entries));
  // The size is checked before the first write, so a list that is too long changes nothing in the
  // song.
  if (count > capacity) {
    throw py::value_error("at most " + std::to_string(capacity) + " entries");
  }
  // tuple_cat puts the index before the fields: entry 2 given as (5, -12) becomes set(2, 5, -12).
  // Each entry is converted just before it is written, so an exception at entry 3 leaves entries 0
  // to 2 written and the length as it was.
  for (int i = 0; i < count; ++i)
    std::apply(set, std::tuple_cat(std::make_tuple(i), AsEntry<Entry>(entries[i], i)));
  // Set last, so that the new length takes effect once the entries it covers are in place.
  setLength(count);
}

// A record's entries in use as a live sequence: reading an item reads the
// song, assigning one writes it (or raises), so `part.rows[1] = (...)` does
// what it says. It compares equal to a list of the same tuples.
struct Entries {
  // These three functions hide which record and which tuple shape stand behind the view, so one
  // bound class serves orders, rows, steps and envelopes. The length is a function too, because
  // the song can change after the view is taken.
  std::function<int()> length;
  std::function<py::object(int)> get;
  std::function<void(int, const py::handle&)> set;  // from one tuple

  int Index(py::ssize_t i) const {
    // Asked again for each access, so the limits follow the song. Entries that are stored past the
    // length in use cannot be reached through the view; the set_entry, set_row and set_step
    // methods are the way to those.
    const int size = length();
    if (i < 0) i += size;
    if (i < 0 || i >= size) throw py::index_error("entry index out of range");
    return static_cast<int>(i);
  }
  // A copy of the present entries, on which slices, iteration, comparison and repr are built.
  // Changing the song while looping over it does not disturb the loop.
  py::list All() const { return ReadEntries(length(), get); }
};

// Declared this early because its caster specialisation has to name it before the bindings use it.
struct BreakpointTable;  // below, with the breakpoints' bindings

}  // namespace
}  // namespace kelvor_python

// Every class bound here refuses an object made without __init__.
namespace pybind11::detail {
// The specialisations stand ahead of the bindings because C++ wants a specialisation declared
// before the first use that would instantiate the general template. A class newly bound in this
// namespace needs its own one here to get the same guard.
template <typename Kind>
class type_caster<kelvor_python::Record<Kind>>
    : public kelvor_python::InitialisedCaster<kelvor_python::Record<Kind>> {};
template <typename Kind>
class type_caster<kelvor_python::RecordList<Kind>>
    : public kelvor_python::InitialisedCaster<kelvor_python::RecordList<Kind>> {};
template <>
class type_caster<kelvor_python::Entries>
    : public kelvor_python::InitialisedCaster<kelvor_python::Entries> {};
template <>
class type_caster<kelvor_python::BreakpointTable>
    : public kelvor_python::InitialisedCaster<kelvor_python::BreakpointTable> {};
}  // namespace pybind11::detail

namespace kelvor_python {
namespace {

// The Entries of a record whose entries are tuples of `Entry`, set one by one
// by `set(i, fields...)`.
template <typename Entry, typename Length, typename Get, typename Set>
Entries EntriesOf(Length length, Get get, Set set) {
  length();  // a closed song or a record past the count raises when the view is taken
  // The functions are stored by value and the callers' lambdas copy their record, so the view may
  // outlive the Python record it came from. The copied record holds the shared handle, which keeps
  // the SongHandle alive as long as the view.
  return Entries{length, get, [set](int i, const py::handle& value) {
                   std::apply(set, std::tuple_cat(std::make_tuple(i), AsEntry<Entry>(value, i)));
                 }};
}

void BindEntries(py::module_& module) {
  py::class_<Entries>(module, "Entries",
                      "A record's entries in use (order entries, rows, steps or envelope points) "
                      "as a live sequence of tuples: items read and write the song.")
      .def(
          "__len__", [](const Entries& e) { return e.length(); }, "Entries in use.")
      .def(
          "__getitem__",
          [](const Entries& e, const py::object& index) -> py::object {
            // A slice works on a copied list, so assigning into its result leaves the song alone.
            if (py::isinstance<py::slice>(index)) return e.All()[index];
            // Tested before the cast, so a float or a str index gets this message instead of a
            // cast failure.
            if (!PyIndex_Check(index.ptr())) throw py::type_error("entry indices are ints");
            return e.get(e.Index(index.cast<py::ssize_t>()));
          },
          py::arg("index"), "The entry as a named tuple (a slice gives a list).")
      .def(
          "__setitem__",
          [](const Entries& e, py::ssize_t index, const py::object& value) {
            // Index comes first, so an assignment can replace an entry in use but cannot lengthen
            // the table: with 4 rows in use, rows[4] raises IndexError. To grow it, set the whole
            // list or the length.
            e.set(e.Index(index), value);
          },
          py::arg("index"), py::arg("value"), "Writes the entry from a tuple of ints.")
      .def(
          "__iter__", [](const Entries& e) { return py::iter(e.All()); },
          "The entries as they are now.")
      .def(
          "__eq__",
          [](const Entries& e, const py::object& other) {
            // The other side is turned into a list first, so a tuple of the same entries is equal
            // as well. Named tuples compare with plain ones field by field, so Row(105, 1, 0)
            // matches (105, 1, 0).
            return py::isinstance<py::sequence>(other) && e.All().equal(py::list(other));
          },
          py::is_operator())
      .def("__repr__", [](const Entries& e) { return py::repr(e.All()); });
}

// The members every record kind has: its slot, its name, equality by song
// and slot, and a repr.
template <typename Kind>
py::class_<Record<Kind>> DefRecord(py::module_& module, const char* doc, const char* indexDoc) {
  using R = Record<Kind>;
  py::class_<R> type(module, Kind::kName, doc);
  type.def_readonly("index", &R::index, indexDoc)
      .def_property("name", &R::Name, &R::SetName, "The record's name; None sets the default.")
      .def(
          "__eq__", [](const R& a, const R& b) { return a == b; }, py::is_operator())
      .def("__hash__",
           [](const R& r) {
             // Hashes the same two things that equality compares, the handle's address and the
             // slot, so equal records land in the same place in a dict or set. The name stays out
             // of it, since it can change while the record is a key.
             return py::hash(py::make_tuple(reinterpret_cast<uintptr_t>(r.handle.get()), r.index));
           })
      .def("__repr__", [](const R& r) {
        // The name, while the record can be read: never an exception from repr.
        std::string name;
        // Catching Error covers a closed or busy song and a slot past the count: "<kelvor.Part 3
        // 'bass'>" then shortens to "<kelvor.Part 3>".
        try {
          name = " " + py::repr(r.Name()).template cast<std::string>();
        } catch (const Error&) {
        }
        return "<kelvor." + std::string(Kind::kName) + " " + std::to_string(r.index) + name + ">";
      });
  // Handed back so that the caller can add the members that only its kind has.
  return type;
}

// The repr of a collection: what `shown` gives while the song is open.
template <typename Shown>
std::string CollectionRepr(const char* name, Shown shown) {
  // The contents come as a callable rather than a value, so that the Error raised while collecting
  // them falls inside this try.
  try {
    return py::repr(shown()).template cast<std::string>();
  } catch (const Error&) {
    return std::string("<kelvor.") + name + " of a closed song>";
  }
}

// The records of one kind in use, as a sequence.
template <typename Kind>
void BindList(py::module_& module, const char* name, const char* doc) {
  using L = RecordList<Kind>;
  // The repr keeps the pointer in name for as long as the class exists, so callers must pass text
  // that lasts, as string literals do.
  py::class_<L>(module, name, doc)
      .def("__len__", &L::Size)
      .def("__getitem__", &L::At, py::arg("index"))
      .def("__iter__", [](const L& l) { return py::iter(l.All()); })
      .def("__repr__",
           [name](const L& l) { return CollectionRepr(name, [&] { return l.All(); }); });
}

// ---- Channels

py::object OrderEntry(const Channel& c, int entry) {
  kelvor_order_entry e;
  // The struct is uninitialised until the call succeeds, so CheckedValue must let the result
  // through before the fields are read.
  CheckedValue(kelvor_song_order_entry(c.live(), c.index, entry, &e), "no such order entry");
  return tuples.orderEntry(e.part, e.transpose);
}

// The record is const although this writes: the change goes to the song behind the handle, and the
// record itself stays the same pair of handle and slot.
void SetOrderEntry(const Channel& c, int entry, int part, int transpose) {
  CheckedValue(kelvor_song_set_order_entry(c.live(), c.index, entry, part, transpose),
               "no such order entry");
}

int ChannelLength(const Channel& c) {
  // Uses song() rather than live(), because the slot is the only thing this call is given that
  // could be refused. A negative result therefore means a missing channel, and Checked raises
  // Error rather than ValueError.
  return Checked(kelvor_song_channel_length(c.song(), c.index), "no such channel");
}

void SetChannelLength(const Channel& c, int length) {
  // live() has already ruled out a missing channel, so a refusal here concerns the length and
  // becomes a ValueError.
  CheckedValue(kelvor_song_set_channel_length(c.live(), c.index, length), "the length is refused");
}

void BindChannel(py::module_& module) {
  DefRecord<ChannelKind>(module,
                         "One channel of a song: an order list of parts, each entry a part and a "
                         "transposition.",
                         "The channel's slot, 0 to 3.")
      .def_property("len", &ChannelLength, &SetChannelLength, "Order entries in use, 0 to 255.")
      .def("entry", &OrderEntry, py::arg("entry"),
           "Order entry 0 to 255 (also past len), as OrderEntry(part, transpose).")
      .def("set_entry", &SetOrderEntry, py::arg("entry"), py::arg("part"), py::arg("transpose"),
           "Sets order entry 0 to 255: part 0 to 255, transpose -128 to 127 semitones.")
      .def_property(
          "order",
          [](const Channel& c) {
            // The lambdas copy the channel because they are stored in the returned view and run
            // after this getter has ended.
            return EntriesOf<std::tuple<int, int>>(
                [c] { return ChannelLength(c); }, [c](int e) { return OrderEntry(c, e); },
                [c](int e, int part, int transp) { SetOrderEntry(c, e, part, transp); });
          },
          [](const Channel& c, const py::sequence& entries) {
            // The limit is the largest length, 255, not the 256 entries that are stored, so entry
            // 255 is out of this setter's reach and is written with set_entry. These lambdas
            // finish before WriteEntries returns, so capturing by reference is enough here.
            WriteEntries<std::tuple<int, int>>(
                entries, 255,
                [&](int e, int part, int transp) { SetOrderEntry(c, e, part, transp); },
                [&](int length) { SetChannelLength(c, length); });
          },
          "The entries in use as OrderEntry tuples, a live sequence (order[i] = (part, "
          "transpose) writes one); setting a list of (part, transpose) pairs writes them and "
          "len. Players take an edited order list at the next seek.")
      .def_property_readonly(
          "position",
          [](const Channel& c) {
            kelvor_position p;
            Checked(kelvor_song_channel_position(c.song(), c.index, &p), "no such channel");
            return tuples.position(p.entry, p.row);
          },
          "Where the channel's player stands, as Position(entry, row): the row playing now.")
      .def_property_readonly(
          "pass_ticks",
          [](const Channel& c) {
            ChannelLength(c);  // raises for a channel past the count
            return kelvor_song_channel_pass_ticks(c.song(), c.index);
          },
          "Ticks of one pass of this channel's order list.");
}

// ---- Parts

py::object Row(const Part& p, int row) {
  kelvor_row r;
  CheckedValue(kelvor_song_row(p.live(), p.index, row, &r), "no such row");
  return tuples.row(r.note, r.ins, r.eff);
}

// The instrument has to exist before a row names it: with 3 instruments in use, ins 2 is accepted
// and ins 3 is refused. Create instruments first when building a song from nothing.
void SetRow(const Part& p, int row, int note, int ins, int eff) {
  CheckedValue(kelvor_song_set_row(p.live(), p.index, row, note, ins, eff), "the row is refused");
}

int PartLength(const Part& p) {
  return Checked(kelvor_song_part_length(p.song(), p.index), "no such part");
}

void SetPartLength(const Part& p, int length) {
  CheckedValue(kelvor_song_set_part_length(p.live(), p.index, length), "the length is refused");
}

void BindPart(py::module_& module) {
  DefRecord<PartKind>(module, "One part (pattern): rows of note, instrument and effect.",
                      "The part's slot.")
      .def_property(
          "sps",
          [](const Part& p) {
            return Checked(kelvor_song_part_speed(p.song(), p.index), "no such part");
          },
          [](const Part& p, int speed) {
            CheckedValue(kelvor_song_set_part_speed(p.live(), p.index, speed),
                         "the speed is refused");
          },
          "Ticks per row, 0 to 255.")
      .def_property("len", &PartLength, &SetPartLength, "Rows in use, 0 to 255.")
      .def("row", &Row, py::arg("row"), "Row 0 to 255 (also past len), as Row(note, ins, eff).")
      .def("set_row", &SetRow, py::arg("row"), py::arg("note"), py::arg("ins"), py::arg("eff"),
           "Sets row 0 to 255; note and eff 0 to 255, ins below the instrument count (a file "
           "naming a missing instrument would not load); 0 means none.")
      .def_property(
          "rows",
          [](const Part& p) {
            return EntriesOf<std::tuple<int, int, int>>(
                [p] { return PartLength(p); }, [p](int r) { return Row(p, r); },
                [p](int r, int note, int ins, int eff) { SetRow(p, r, note, ins, eff); });
          },
          [](const Part& p, const py::sequence& rows) {
            // For [(105, 1, 0), (0, 0, 0)] this calls SetRow(p, 0, 105, 1, 0), then SetRow(p, 1,
            // 0, 0, 0), then SetPartLength(p, 2). Rows past the new length are not cleared.
            WriteEntries<std::tuple<int, int, int>>(
                rows, 255, [&](int r, int note, int ins, int eff) { SetRow(p, r, note, ins, eff); },
                [&](int length) { SetPartLength(p, length); });
          },
          "The rows in use as Row tuples, a live sequence (rows[i] = (note, ins, eff) writes "
          "one); setting a list of (note, ins, eff) triples writes them and len.");
}

// ---- Instruments

int Setting(const Instrument& i, int setting) {
  // Reads go through song() or live(), so the placeholder in slot 0 can be inspected like the
  // other instruments.
  return Checked(kelvor_song_ins_setting(i.song(), i.index, setting), "no such instrument");
}

void SetSetting(const Instrument& i, int setting, int value) {
  // Writes to an instrument go through editable(), which refuses slot 0 with an Error before the
  // library is asked. A new setter for instruments has to do the same to keep the placeholder
  // unchanged.
  CheckedValue(kelvor_song_set_ins_setting(i.editable(), i.index, setting, value),
               "the value is refused");
}

py::object Step(const Instrument& i, int step) {
  kelvor_step s;
  CheckedValue(kelvor_song_step(i.live(), i.index, step, &s), "no such step");
  return tuples.step(s.note, s.mask);
}

void SetStep(const Instrument& i, int step, int note, int mask) {
  CheckedValue(kelvor_song_set_step(i.editable(), i.index, step, note, mask),
               "the step is refused");
}

int EnvelopeLength(const Instrument& i, int envelope) {
  return Checked(kelvor_song_envelope_length(i.song(), i.index, envelope), "no such instrument");
}

py::object EnvelopePoint(const Instrument& i, int envelope, int point) {
  kelvor_point p;
  CheckedValue(kelvor_song_envelope_point(i.live(), i.index, envelope, point, &p), "no such point");
  return tuples.point(p.time, p.level);
}

void SetEnvelopePoint(const Instrument& i, int envelope, int point, int time, int level) {
  CheckedValue(kelvor_song_set_envelope_point(i.editable(), i.index, envelope, point, time, level),
               "the point is refused");
}

// The envelope number travels with the record inside the lambdas, which lets the amplitude and the
// filter envelope share all of this code.
Entries Envelope(const Instrument& i, int envelope) {
  return EntriesOf<std::tuple<int, int>>(
      [i, envelope] { return EnvelopeLength(i, envelope); },
      [i, envelope](int point) { return EnvelopePoint(i, envelope, point); },
      [i, envelope](int point, int time, int level) {
        SetEnvelopePoint(i, envelope, point, time, level);
      });
}

void SetEnvelope(const Instrument& i, int envelope, const py::sequence& points) {
  // All 32 points may be in use, so the capacity itself is the limit here, unlike orders, rows and
  // steps, where the longest list is one entry shorter than the table.
  WriteEntries<std::tuple<int, int>>(
      points, KELVOR_ENVELOPE_POINTS,
      [&](int point, int time, int level) { SetEnvelopePoint(i, envelope, point, time, level); },
      [&](int length) {
        CheckedValue(kelvor_song_set_envelope_length(i.editable(), i.index, envelope, length),
                     "the length is refused");
      });
}

// One property for each of the library's instrument settings, under the
// name and with the help its song file's table gives.
void DefSettings(py::class_<Instrument>& type) {
  // Walks the library's own table, so a setting added there gets its Python property without a
  // change here.
  for (const kelvor::ByteField<Ins>& field : kelvor::kInsSettings) {
    // Copied out of the field because the property functions run long after this loop has ended.
    const int setting = field.number;
    type.def_property(
        field.name, [setting](const Instrument& i) { return Setting(i, setting); },
        [setting](const Instrument& i, int value) { SetSetting(i, setting, value); }, field.help);
  }
}

// The envelope is a template argument, a constant in each instantiation, so the lambdas can use it
// without capturing it.
template <int envelope>
void DefEnvelope(py::class_<Instrument>& type, const char* name, const char* doc) {
  type.def_property(
      name, [](const Instrument& i) { return Envelope(i, envelope); },
      [](const Instrument& i, const py::sequence& points) { SetEnvelope(i, envelope, points); },
      doc);
}

void BindInstrument(py::module_& module) {
  // Kept in a variable, unlike the other two kinds, because the helpers below add their members to
  // it.
  auto type = DefRecord<InstrumentKind>(
      module,
      "One instrument: a step table, an amplitude and a filter envelope, vibrato, pulse-width "
      "modulation and filter resonance. Instrument 0 is the silent placeholder and cannot be "
      "changed.",
      "The instrument's slot; 0 is the placeholder.");
  DefSettings(type);
  DefEnvelope<KELVOR_ENVELOPE_AMP>(type, "adsr",
                                   "The amplitude envelope's points in use as Point(time, level) "
                                   "tuples (time in ticks, level 0 to 255), a live sequence; "
                                   "setting a list of up to 32 pairs writes them and the point "
                                   "count.");
  DefEnvelope<KELVOR_ENVELOPE_FILTER>(type, "fadsr", "The filter envelope's points, as adsr.");
  type.def("step", &Step, py::arg("step"),
           "Step 0 to 127 (also past the steps in use), as Step(note, mask).")
      .def("set_step", &SetStep, py::arg("step"), py::arg("note"), py::arg("mask"),
           "Sets step 0 to 127: mask is STEP_RELATIVE (the note is relative) or 0, plus a "
           "FORM_ constant in STEP_FORM (0 keeps the form).")
      .def_property(
          "steps",
          [](const Instrument& i) {
            // The length byte also carries the loop bit, so it is masked to get the count: 0x84
            // means 4 steps that loop.
            return EntriesOf<std::tuple<int, int>>(
                [i] { return Setting(i, KELVOR_INS_LEN) & KELVOR_STEPS_MASK; },
                [i](int s) { return Step(i, s); },
                [i](int s, int note, int mask) { SetStep(i, s, note, mask); });
          },
          [](const Instrument& i, const py::sequence& steps) {
            // The mask doubles as the limit: 127 is the largest count its seven bits hold,
            // although the table has 128 steps. Step 127 is left to set_step.
            WriteEntries<std::tuple<int, int>>(
                steps, KELVOR_STEPS_MASK,
                [&](int s, int note, int mask) { SetStep(i, s, note, mask); },
                [&](int length) {
                  // Reads the byte again to carry bit 7 over: with 0x84 stored, a list of 6 steps
                  // gives 0x80 | 6 = 0x86. The length is at most 127 here, so it cannot spill into
                  // the loop bit.
                  SetSetting(i, KELVOR_INS_LEN,
                             (Setting(i, KELVOR_INS_LEN) & KELVOR_STEPS_LOOP) | length);
                });
          },
          "The steps in use as Step tuples, a live sequence (steps[i] = (note, mask) writes "
          "one); setting a list of up to 127 (note, mask) pairs writes them and the step "
          "count, and keeps the loop bit.")
      .def_property(
          "loops",
          [](const Instrument& i) { return (Setting(i, KELVOR_INS_LEN) & KELVOR_STEPS_LOOP) != 0; },
          [](const Instrument& i, bool loops) {
            // The reverse of setting steps: the count is kept and the loop bit replaced. With 0x05
            // stored, True writes 0x85 and False writes 0x05 again.
            const int steps = Setting(i, KELVOR_INS_LEN) & KELVOR_STEPS_MASK;
            SetSetting(i, KELVOR_INS_LEN, (loops ? KELVOR_STEPS_LOOP : 0) | steps);
          },
          "Whether the step table loops (bit 7 of len).");
}

// ---- Breakpoints

struct BreakpointTable {
  Handle handle;

  kelvor_song* song() const { return handle->Get(); }
  int Size() const { return Checked(kelvor_song_breakpoint_count(song()), "no song"); }

  // The command means something only after a true result, and the callers read it only then.
  bool Find(long long tick, uint32_t& command) const {
    // A tick outside 32 bits cannot be in the table, so it counts as absent. Without this test the
    // cast below would wrap 4294967296 to 0 and find the breakpoint of tick 0.
    if (tick < 0 || tick > std::numeric_limits<uint32_t>::max()) return false;
    return kelvor_song_breakpoint(song(), static_cast<uint32_t>(tick), &command) == 0;
  }

  // The command at `tick`; KeyError(tick) when there is none.
  uint32_t Get(long long tick) const {
    uint32_t command;
    // ThrowMissingKey does not return, so the command has been found by the time it is returned.
    if (!Find(tick, command)) ThrowMissingKey(tick);
    return command;
  }

  void Set(const py::object& tick, const py::object& command) {
    // Takes Python objects so that Unsigned32 can name the range in its message. Setting tick -1
    // therefore raises ValueError, while reading it raises KeyError. With both values checked, a
    // failure of the call itself is raised as Error.
    Checked(kelvor_song_set_breakpoint(song(), Unsigned32(tick, "tick"),
                                       Unsigned32(command, "command")),
            "the breakpoint table is full");
  }

  void Remove(long long tick) {
    // Called for its KeyError, the result being dropped. It also proves that the tick fits in 32
    // bits, which the cast below relies on.
    Get(tick);
    Checked(kelvor_song_remove_breakpoint(song(), static_cast<uint32_t>(tick)),
            "no such breakpoint");
  }

  py::list Items() const {
    // Reads by position into a plain list, so a loop over the items, keys or values is not
    // disturbed when breakpoints are set or removed meanwhile.
    return ReadEntries(Size(), [&](int i) {
      uint32_t tick, command;
      Checked(kelvor_song_breakpoint_at(song(), i, &tick, &command), "no such breakpoint");
      return py::make_tuple(tick, command);
    });
  }

  // Field 0 of each item gives the ticks, field 1 the commands.
  py::list Column(int field) const {
    py::list column;
    for (const auto item : Items()) column.append(item.cast<py::tuple>()[field]);
    return column;
  }

  py::dict AsDict() const {
    py::dict table;
    // A dict keeps the order of insertion, so the repr shows the ticks in the order Items gives
    // them.
    for (const auto item : Items()) table[item.cast<py::tuple>()[0]] = item.cast<py::tuple>()[1];
    return table;
  }
};

void BindBreakpoints(py::module_& module) {
  py::class_<BreakpointTable>(module, "Breakpoints",
                              "The song's breakpoints, a mapping of tick to command kept in tick "
                              "order (at most 255). A render hands the command of each one it "
                              "passes to Song.on_break. Setting one traces \"NewBP\" through the "
                              "library's log (the logger kelvor by default).")
      .def("__len__", &BreakpointTable::Size)
      .def("__getitem__", &BreakpointTable::Get, py::arg("tick"))
      .def("__setitem__", &BreakpointTable::Set, py::arg("tick"), py::arg("command"))
      .def("__delitem__", &BreakpointTable::Remove, py::arg("tick"))
      .def("__contains__",
           [](const BreakpointTable& t, long long tick) {
             uint32_t command;
             // Uses Find rather than Get, so a missing or out-of-range tick answers False instead
             // of raising.
             return t.Find(tick, command);
           })
      .def("__iter__", [](const BreakpointTable& t) { return py::iter(t.Column(0)); })
      .def(
          "__eq__",
          [](const BreakpointTable& t, const py::object& other) -> py::object {
            // Equal to a dict or a table of the same entries; anything else
            // is left to the other side, as dict does.
            if (py::isinstance<BreakpointTable>(other)) {
              // Compares contents, so the tables of two different songs can be equal, whereas
              // records are equal only within one song.
              return py::bool_(t.AsDict().equal(other.cast<const BreakpointTable&>().AsDict()));
            }
            if (py::isinstance<py::dict>(other)) return py::bool_(t.AsDict().equal(other));
            // NotImplemented is one shared object, so borrow takes a reference of its own for the
            // caller to release.
            return py::reinterpret_borrow<py::object>(Py_NotImplemented);
          },
          py::is_operator())
      .def("__repr__",
           [](const BreakpointTable& t) {
             return CollectionRepr("Breakpoints", [&] { return t.AsDict(); });
           })
      .def("items", &BreakpointTable::Items, "(tick, command) pairs in tick order.")
      .def(
          "keys", [](const BreakpointTable& t) { return t.Column(0); }, "The ticks in order.")
      .def(
          "values", [](const BreakpointTable& t) { return t.Column(1); },
          "The commands in tick order.")
      .def(
          "get",
          [](const BreakpointTable& t, long long tick, py::object fallback) -> py::object {
            uint32_t command;
            // A tick that is negative or too large gives the default as well, because Find reports
            // it as absent.
            return t.Find(tick, command) ? py::int_(command) : fallback;
          },
          py::arg("tick"), py::arg("default") = py::none(), "The command at `tick`, or `default`.");
}

template <typename Kind>
py::object Adopt(const Handle& handle, int index, const char* failure) {
  // The index is the direct result of a C call that makes a record. Checked turns a negative one
  // into Error before the Record is built, so no record carries a negative slot; the failure text
  // is used only when the library left no message.
  return py::cast(Record<Kind>{handle, Checked(index, failure)});
}

// The record a template argument names: None gives -1 (no template).
template <typename Kind>
int TemplateIndex(const Handle& handle, const py::object& tmpl) {
  // Slots start at 0, so -1 cannot be mistaken for a record.
  if (tmpl.is_none()) return -1;
  if (!py::isinstance<Record<Kind>>(tmpl)) {
    throw py::type_error(std::string("the template is not a ") + Kind::kName);
  }
  const auto& record = tmpl.cast<const Record<Kind>&>();
  // A slot number means something only within its own song: slot 2 of another song would make the
  // library copy this song's slot 2. Comparing the handles catches that.
  if (record.handle != handle) throw py::value_error("the template belongs to another song");
  return record.index;
}

}  // namespace

void BindRecords(py::module_& module) {
  // The tuple types come first because the functions that read entries call through these handles,
  // which are empty until now.
  tuples.orderEntry = MakeTuple(module, "OrderEntry", "part transpose",
                                "An order entry: the part played and its transposition.");
  tuples.row = MakeTuple(module, "Row", "note ins eff", "A row of a part; 0 means none in each.");
  tuples.step = MakeTuple(module, "Step", "note mask", "A step of an instrument's step table.");
  tuples.point = MakeTuple(module, "Point", "time level", "An envelope point: ticks and level.");
  tuples.position = MakeTuple(module, "Position", "entry row",
                              "Where a channel's player stands: order entry and row.");
  BindChannel(module);
  BindPart(module);
  BindInstrument(module);
  // pybind11 looks a type up when a value is cast, so Entries may be bound after the records whose
  // getters return it.
  BindEntries(module);
  BindList<ChannelKind>(module, "Channels", "The channels in use, as a sequence.");
  BindList<PartKind>(module, "Parts", "The parts in use, as a sequence.");
  BindList<InstrumentKind>(module, "Instruments",
                           "The instruments in use, the placeholder 0 included, as a sequence.");
  BindBreakpoints(module);
}

// The collections check the song when taken, so that a closed song's raise
// at once.
py::object Channels(const Handle& handle) {
  // The pointer is dropped; the call is made for the Error it raises on a closed or busy song.
  handle->Get();
  return py::cast(RecordList<ChannelKind>{handle});
}
py::object Parts(const Handle& handle) {
  handle->Get();
  return py::cast(RecordList<PartKind>{handle});
}
py::object Instruments(const Handle& handle) {
  handle->Get();
  return py::cast(RecordList<InstrumentKind>{handle});
}
py::object Breakpoints(const Handle& handle) {
  handle->Get();
  return py::cast(BreakpointTable{handle});
}

py::object NewChannel(const Handle& handle) {
  return Adopt<ChannelKind>(handle, kelvor_song_new_channel(handle->Get()),
                            "a song has at most 4 channels");
}

py::object NewPart(const Handle& handle, const py::object& tmpl) {
  // The template is checked before the song is asked for, so a wrong one raises TypeError or
  // ValueError and no part is made.
  const int from = TemplateIndex<PartKind>(handle, tmpl);
  return Adopt<PartKind>(handle, kelvor_song_new_part(handle->Get(), from),
                         "a song has at most 255 parts");
}

py::object NewInstrument(const Handle& handle, const py::object& tmpl) {
  // The placeholder passes this check, since TemplateIndex does not consult kFirstEditable;
  // accepting slot 0 as a template is left to the library.
  const int from = TemplateIndex<InstrumentKind>(handle, tmpl);
  return Adopt<InstrumentKind>(handle, kelvor_song_new_ins(handle->Get(), from),
                               "a song has at most 255 instruments");
}

}  // namespace kelvor_python
