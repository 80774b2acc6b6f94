#include "records.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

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
  type.attr("__module__") = "kelvor";
  module.attr(name) = type;
  return type;
}

uint32_t Unsigned32(long long value, const char* what) {
  if (value < 0 || value > std::numeric_limits<uint32_t>::max()) {
    throw py::value_error(std::string(what) + " must be 0 to 4294967295");
  }
  return static_cast<uint32_t>(value);
}

// What sets the records of one kind apart, for the code they share.
struct ChannelKind {
  static constexpr const char* kName = "Channel";
  static int Count(const kelvor_song* s) { return kelvor_song_channel_count(s); }
  static const char* Name(const kelvor_song* s, int i) { return kelvor_song_channel_name(s, i); }
  static int SetName(kelvor_song* s, int i, const char* n) {
    return kelvor_song_set_channel_name(s, i, n);
  }
};
struct PartKind {
  static constexpr const char* kName = "Part";
  static int Count(const kelvor_song* s) { return kelvor_song_part_count(s); }
  static const char* Name(const kelvor_song* s, int i) { return kelvor_song_part_name(s, i); }
  static int SetName(kelvor_song* s, int i, const char* n) {
    return kelvor_song_set_part_name(s, i, n);
  }
};
struct InstrumentKind {
  static constexpr const char* kName = "Instrument";
  static int Count(const kelvor_song* s) { return kelvor_song_ins_count(s); }
  static const char* Name(const kelvor_song* s, int i) { return kelvor_song_ins_name(s, i); }
  static int SetName(kelvor_song* s, int i, const char* n) {
    return kelvor_song_set_ins_name(s, i, n);
  }
};

// One record: its song and its slot. The slot stays valid while the count
// covers it; past the count every access raises Error.
template <typename Kind>
struct Record {
  Handle handle;
  int index;

  kelvor_song* song() const { return handle->Get(); }

  std::string Name() const {
    const char* name = Kind::Name(song(), index);
    if (!name) ThrowLastError("no such record");
    return name;
  }
  void SetName(const py::object& name) {
    const NameArgument text(name);
    Checked(Kind::SetName(song(), index, text.get()), "no such record");
  }
  bool operator==(const Record& other) const {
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
    if (i < 0) i += size;
    if (i < 0 || i >= size) throw py::index_error(std::string(Kind::kName) + " index out of range");
    return Record<Kind>{handle, static_cast<int>(i)};
  }
  py::list All() const {
    py::list records;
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
Entry EntryAt(const py::sequence& entries, int i) {
  try {
    return entries[i].cast<Entry>();
  } catch (const py::cast_error&) {
    throw py::type_error("entry " + std::to_string(i) + " is not a tuple of " +
                         std::to_string(std::tuple_size<Entry>::value) + " ints");
  }
}

template <typename Entry, typename Set, typename SetLength>
void WriteEntries(const py::sequence& entries, int capacity, Set set, SetLength setLength) {
  const auto count = static_cast<int>(py::len(entries));
  if (count > capacity) {
    throw py::value_error("at most " + std::to_string(capacity) + " entries");
  }
  for (int i = 0; i < count; ++i)
    std::apply(set, std::tuple_cat(std::make_tuple(i), EntryAt<Entry>(entries, i)));
  setLength(count);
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
             return py::hash(py::make_tuple(reinterpret_cast<uintptr_t>(r.handle.get()), r.index));
           })
      .def("__repr__", [](const R& r) {
        // The name, while the record can be read: never an exception from repr.
        std::string name;
        try {
          name = " " + py::repr(py::str(r.Name())).cast<std::string>();
        } catch (const Error&) {
        }
        return "<kelvor." + std::string(Kind::kName) + " " + std::to_string(r.index) + name + ">";
      });
  return type;
}

// The records of one kind in use, as a sequence.
template <typename Kind>
void BindList(py::module_& module, const char* name, const char* doc) {
  using L = RecordList<Kind>;
  py::class_<L>(module, name, doc)
      .def("__len__", &L::Size)
      .def("__getitem__", &L::At, py::arg("index"))
      .def("__iter__", [](const L& l) { return py::iter(l.All()); });
}

// ---- Channels

py::object OrderEntry(const Channel& c, int entry) {
  kelvor_order_entry e;
  Checked(kelvor_song_order_entry(c.song(), c.index, entry, &e), "no such order entry");
  return tuples.orderEntry(e.part, e.transpose);
}

void SetOrderEntry(const Channel& c, int entry, int part, int transpose) {
  Checked(kelvor_song_set_order_entry(c.song(), c.index, entry, part, transpose),
          "no such order entry");
}

int ChannelLength(const Channel& c) {
  return Checked(kelvor_song_channel_length(c.song(), c.index), "no such channel");
}

void SetChannelLength(const Channel& c, int length) {
  Checked(kelvor_song_set_channel_length(c.song(), c.index, length), "no such channel");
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
            return ReadEntries(ChannelLength(c), [&](int e) { return OrderEntry(c, e); });
          },
          [](const Channel& c, const py::sequence& entries) {
            WriteEntries<std::tuple<int, int>>(
                entries, 255,
                [&](int e, int part, int transp) { SetOrderEntry(c, e, part, transp); },
                [&](int length) { SetChannelLength(c, length); });
          },
          "The entries in use as OrderEntry tuples; setting a list of (part, transpose) pairs "
          "writes them and len. Players take an edited order list at the next seek.")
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
  Checked(kelvor_song_row(p.song(), p.index, row, &r), "no such row");
  return tuples.row(r.note, r.ins, r.eff);
}

void SetRow(const Part& p, int row, int note, int ins, int eff) {
  Checked(kelvor_song_set_row(p.song(), p.index, row, note, ins, eff), "no such row");
}

int PartLength(const Part& p) {
  return Checked(kelvor_song_part_length(p.song(), p.index), "no such part");
}

void SetPartLength(const Part& p, int length) {
  Checked(kelvor_song_set_part_length(p.song(), p.index, length), "no such part");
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
            Checked(kelvor_song_set_part_speed(p.song(), p.index, speed), "no such part");
          },
          "Ticks per row, 0 to 255.")
      .def_property("len", &PartLength, &SetPartLength, "Rows in use, 0 to 255.")
      .def("row", &Row, py::arg("row"), "Row 0 to 255 (also past len), as Row(note, ins, eff).")
      .def("set_row", &SetRow, py::arg("row"), py::arg("note"), py::arg("ins"), py::arg("eff"),
           "Sets row 0 to 255; note, ins and eff 0 to 255, 0 meaning none.")
      .def_property(
          "rows",
          [](const Part& p) {
            return ReadEntries(PartLength(p), [&](int r) { return Row(p, r); });
          },
          [](const Part& p, const py::sequence& rows) {
            WriteEntries<std::tuple<int, int, int>>(
                rows, 255, [&](int r, int note, int ins, int eff) { SetRow(p, r, note, ins, eff); },
                [&](int length) { SetPartLength(p, length); });
          },
          "The rows in use as Row tuples; setting a list of (note, ins, eff) triples writes "
          "them and len.");
}

// ---- Instruments

constexpr int kStepsMask = 0x7F;  // len bits 0-6: steps in use
constexpr int kLoopBit = 0x80;    // len bit 7: the step table loops

int Setting(const Instrument& i, int setting) {
  return Checked(kelvor_song_ins_setting(i.song(), i.index, setting), "no such instrument");
}

void SetSetting(const Instrument& i, int setting, int value) {
  Checked(kelvor_song_set_ins_setting(i.song(), i.index, setting, value),
          "the instrument cannot be changed");
}

py::object Step(const Instrument& i, int step) {
  kelvor_step s;
  Checked(kelvor_song_step(i.song(), i.index, step, &s), "no such step");
  return tuples.step(s.note, s.mask);
}

void SetStep(const Instrument& i, int step, int note, int mask) {
  Checked(kelvor_song_set_step(i.song(), i.index, step, note, mask), "no such step");
}

py::list Envelope(const Instrument& i, int envelope) {
  const int length =
      Checked(kelvor_song_envelope_length(i.song(), i.index, envelope), "no such instrument");
  return ReadEntries(length, [&](int point) {
    kelvor_point p;
    Checked(kelvor_song_envelope_point(i.song(), i.index, envelope, point, &p), "no such point");
    return tuples.point(p.time, p.level);
  });
}

void SetEnvelope(const Instrument& i, int envelope, const py::sequence& points) {
  WriteEntries<std::tuple<int, int>>(
      points, KELVOR_ENVELOPE_POINTS,
      [&](int point, int time, int level) {
        Checked(kelvor_song_set_envelope_point(i.song(), i.index, envelope, point, time, level),
                "the instrument cannot be changed");
      },
      [&](int length) {
        Checked(kelvor_song_set_envelope_length(i.song(), i.index, envelope, length),
                "the instrument cannot be changed");
      });
}

template <int setting>
void DefSetting(py::class_<Instrument>& type, const char* name, const char* doc) {
  type.def_property(
      name, [](const Instrument& i) { return Setting(i, setting); },
      [](const Instrument& i, int value) { SetSetting(i, setting, value); }, doc);
}

template <int envelope>
void DefEnvelope(py::class_<Instrument>& type, const char* name, const char* doc) {
  type.def_property(
      name, [](const Instrument& i) { return Envelope(i, envelope); },
      [](const Instrument& i, const py::sequence& points) { SetEnvelope(i, envelope, points); },
      doc);
}

void BindInstrument(py::module_& module) {
  auto type = DefRecord<InstrumentKind>(
      module,
      "One instrument: a step table, an amplitude and a filter envelope, vibrato, pulse-width "
      "modulation and filter resonance. Instrument 0 is the silent placeholder and cannot be "
      "changed.",
      "The instrument's slot; 0 is the placeholder.");
  DefSetting<KELVOR_INS_SPS>(type, "sps", "Ticks per step, 0 to 255.");
  DefSetting<KELVOR_INS_RES>(type, "res", "Filter resonance, 0 to 255.");
  DefSetting<KELVOR_INS_VIBS>(type, "vibs", "Vibrato speed, 0 to 255.");
  DefSetting<KELVOR_INS_VIBD>(type, "vibd", "Vibrato depth, 0 to 255.");
  DefSetting<KELVOR_INS_PWMS>(type, "pwms", "Pulse-width modulation speed, 0 to 255.");
  DefSetting<KELVOR_INS_PWMD>(type, "pwmd", "Pulse-width modulation depth, 0 to 255; 0: none.");
  DefSetting<KELVOR_INS_LEN>(type, "len",
                             "Bits 0-6: steps in use; bit 7: the step table loops (see steps "
                             "and loops).");
  DefEnvelope<KELVOR_ENVELOPE_AMP>(type, "adsr",
                                   "The amplitude envelope's points in use as Point(time, level) "
                                   "tuples (time in ticks, level 0 to 255); setting a list of up "
                                   "to 32 pairs writes them and the point count.");
  DefEnvelope<KELVOR_ENVELOPE_FILTER>(type, "fadsr", "The filter envelope's points, as adsr.");
  type.def("step", &Step, py::arg("step"),
           "Step 0 to 127 (also past the steps in use), as Step(note, mask).")
      .def("set_step", &SetStep, py::arg("step"), py::arg("note"), py::arg("mask"),
           "Sets step 0 to 127: mask bit 4 makes the note relative, bits 0-3 choose the "
           "waveform.")
      .def_property(
          "steps",
          [](const Instrument& i) {
            return ReadEntries(Setting(i, KELVOR_INS_LEN) & kStepsMask,
                               [&](int s) { return Step(i, s); });
          },
          [](const Instrument& i, const py::sequence& steps) {
            WriteEntries<std::tuple<int, int>>(
                steps, kStepsMask, [&](int s, int note, int mask) { SetStep(i, s, note, mask); },
                [&](int length) {
                  SetSetting(i, KELVOR_INS_LEN, (Setting(i, KELVOR_INS_LEN) & kLoopBit) | length);
                });
          },
          "The steps in use as Step tuples; setting a list of up to 127 (note, mask) pairs "
          "writes them and the step count, and keeps the loop bit.")
      .def_property(
          "loops", [](const Instrument& i) { return (Setting(i, KELVOR_INS_LEN) & kLoopBit) != 0; },
          [](const Instrument& i, bool loops) {
            const int steps = Setting(i, KELVOR_INS_LEN) & kStepsMask;
            SetSetting(i, KELVOR_INS_LEN, (loops ? kLoopBit : 0) | steps);
          },
          "Whether the step table loops (bit 7 of len).");
}

// ---- Breakpoints

struct BreakpointTable {
  Handle handle;

  kelvor_song* song() const { return handle->Get(); }
  int Size() const { return Checked(kelvor_song_breakpoint_count(song()), "no song"); }

  bool Find(long long tick, uint32_t& command) const {
    if (tick < 0 || tick > std::numeric_limits<uint32_t>::max()) return false;
    return kelvor_song_breakpoint(song(), static_cast<uint32_t>(tick), &command) == 0;
  }

  uint32_t Get(long long tick) const {
    uint32_t command;
    if (!Find(tick, command)) throw py::key_error(std::to_string(tick));
    return command;
  }

  void Set(long long tick, long long command) {
    Checked(kelvor_song_set_breakpoint(song(), Unsigned32(tick, "a tick"),
                                       Unsigned32(command, "a command")),
            "the breakpoint table is full");
  }

  void Remove(long long tick) {
    uint32_t command;
    if (!Find(tick, command)) throw py::key_error(std::to_string(tick));
    Checked(kelvor_song_remove_breakpoint(song(), static_cast<uint32_t>(tick)),
            "no such breakpoint");
  }

  py::list Items() const {
    return ReadEntries(Size(), [&](int i) {
      uint32_t tick, command;
      Checked(kelvor_song_breakpoint_at(song(), i, &tick, &command), "no such breakpoint");
      return py::make_tuple(tick, command);
    });
  }

  py::list Ticks() const {
    py::list ticks;
    for (const auto item : Items()) ticks.append(item.cast<py::tuple>()[0]);
    return ticks;
  }
};

void BindBreakpoints(py::module_& module) {
  py::class_<BreakpointTable>(module, "Breakpoints",
                              "The song's breakpoints, a mapping of tick to command kept in tick "
                              "order (at most 255). A render hands the command of each one it "
                              "passes to Song.on_break. Setting one traces \"NewBP\" through the "
                              "library's log (standard output by default).")
      .def("__len__", &BreakpointTable::Size)
      .def("__getitem__", &BreakpointTable::Get, py::arg("tick"))
      .def("__setitem__", &BreakpointTable::Set, py::arg("tick"), py::arg("command"))
      .def("__delitem__", &BreakpointTable::Remove, py::arg("tick"))
      .def("__contains__",
           [](const BreakpointTable& t, long long tick) {
             uint32_t command;
             return t.Find(tick, command);
           })
      .def("__iter__", [](const BreakpointTable& t) { return py::iter(t.Ticks()); })
      .def("items", &BreakpointTable::Items, "(tick, command) pairs in tick order.")
      .def(
          "get",
          [](const BreakpointTable& t, long long tick, py::object fallback) -> py::object {
            uint32_t command;
            return t.Find(tick, command) ? py::int_(command) : fallback;
          },
          py::arg("tick"), py::arg("default") = py::none(), "The command at `tick`, or `default`.");
}

template <typename Kind>
py::object Adopt(const Handle& handle, int index, const char* failure) {
  return py::cast(Record<Kind>{handle, Checked(index, failure)});
}

// The record a template argument names: None gives -1 (no template).
template <typename Kind>
int TemplateIndex(const Handle& handle, const py::object& tmpl) {
  if (tmpl.is_none()) return -1;
  if (!py::isinstance<Record<Kind>>(tmpl)) {
    throw py::type_error(std::string("the template is not a ") + Kind::kName);
  }
  const auto& record = tmpl.cast<const Record<Kind>&>();
  if (record.handle != handle) throw py::value_error("the template belongs to another song");
  return record.index;
}

}  // namespace

void BindRecords(py::module_& module) {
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
  BindList<ChannelKind>(module, "Channels", "The channels in use, as a sequence.");
  BindList<PartKind>(module, "Parts", "The parts in use, as a sequence.");
  BindList<InstrumentKind>(module, "Instruments",
                           "The instruments in use, the placeholder 0 included, as a sequence.");
  BindBreakpoints(module);
}

// The collections check the song when taken, so that a closed song's raise
// at once.
py::object Channels(const Handle& handle) {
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
  const int from = TemplateIndex<PartKind>(handle, tmpl);
  return Adopt<PartKind>(handle, kelvor_song_new_part(handle->Get(), from),
                         "a song has at most 255 parts");
}

py::object NewInstrument(const Handle& handle, const py::object& tmpl) {
  const int from = TemplateIndex<InstrumentKind>(handle, tmpl);
  return Adopt<InstrumentKind>(handle, kelvor_song_new_ins(handle->Get(), from),
                               "a song has at most 255 instruments");
}

}  // namespace kelvor_python
