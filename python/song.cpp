/*
 * Binds a C song to Python as the Song class, with State for its saved play state. Each Song
 * shares one handle with its records, and its methods turn Python arguments into plain C values,
 * call the library and turn failures into Python exceptions. Renders and seeks go through
 * WithoutGil, which marks the song busy, releases the GIL for the C call and afterwards passes a
 * reported breakpoint to on_break. render_into has a short path for the common call and falls back
 * to the bound method. BindSong registers it all, and the caster specialisations must stand before
 * the first binding that uses them.
 */
#include "song.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "arguments.h"
#include "handle.h"
#include "records.h"

namespace py = pybind11;

namespace kelvor_python {
namespace {

// Held in 64 bits so that kMaxTick + 1, the tick count SeekSeconds needs, is 4294967296 and does
// not wrap to 0.
constexpr uint64_t kMaxTick = std::numeric_limits<uint32_t>::max();
// A double, so that dividing a whole number of samples by it keeps the fraction.
constexpr double kSampleRate = KELVOR_SAMPLE_RATE;  // samples per second

// A file name from str, bytes or os.PathLike. A null character would end it
// early for the C library, so it is refused as Python's own open() refuses it.
std::string PathText(const py::object& path) {
  // os.fspath returns str and bytes as they are, asks a path object for its own text and raises
  // TypeError for anything else, such as an int.
  const std::string name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
  if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte in the path");
  return name;
}

// What a count of samples must be, said as Python code expects: TypeError
// for render(44100.0) or render("10"), ValueError below 0 or past an index.
size_t SampleCount(const py::object& count) {
  if (!PyIndex_Check(count.ptr())) throw py::type_error("count is an int, not " + TypeName(count));
  // With an exception type given, a number too large for Py_ssize_t raises that ValueError;
  // without one it would be clamped silently.
  const Py_ssize_t samples = PyNumber_AsSsize_t(count.ptr(), PyExc_ValueError);
  // -1 is both the error result and a possible argument, so only a pending exception tells them
  // apart. A plain -1 goes on to the check for negative counts.
  if (samples == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (samples < 0) throw py::value_error("the sample count must not be negative");
  return static_cast<size_t>(samples);
}

// A saved play state: the C state, freed with the object.
struct PyState {
  // Copies of a PyState share one C state, which is freed once, when the last copy goes.
  std::shared_ptr<kelvor_state> state;
};

// The Python Song object: the shared C song and the breakpoint callable.
struct PySong {
  Handle handle;
  // None or a callable, which SetOnBreak ensures. It is set together with the handle's break
  // reporting, so that a report is asked for only when there is something to call.
  py::object onBreak = py::none();

  explicit PySong(kelvor_song* song) : handle(std::make_shared<SongHandle>(song)) {}

  // Takes a new C song, with its own noise generator when asked.
  static PySong Adopt(kelvor_song* song, const std::string& failure, bool ownNoise) {
    // A null song means that the load or the creation failed, so this throws before anything is
    // wrapped.
    if (!song) ThrowLastError(failure);
    // Wrapped before the next call, because Checked can throw and the handle must hold the song by
    // then.
    PySong adopted(song);
    Checked(kelvor_song_set_own_noise(song, ownNoise ? 1 : 0), "no song");
    return adopted;
  }

  // Runs a C render or seek without the GIL, then hands the breakpoint it
  // reported, if any, to on_break: after the buffer is full, at most once a
  // call, as the library's own report comes.
  template <typename Call>
  void WithoutGil(Call call) {
    {
      // Declared before the GIL release, so it is undone after it: the guard is both taken and
      // given up with the GIL held, and an exception from taking it can reach Python.
      SongHandle::BusyGuard guard(*handle);
      py::gil_scoped_release released;
      // Runs without the GIL, so a callable passed here must not touch a Python object; the
      // callers fetch raw pointers and plain numbers first.
      call(guard.song());
    }
    // The inner block has ended: the GIL is held again and the song is no longer busy, so on_break
    // may itself call the song. An exception from it leaves through the render or seek that was
    // running, with the C call's work already done.
    uint32_t command;
    if (handle->TakeBreak(command)) onBreak(command);
  }

  // Shared by RenderNew, RenderInto and the short path of QuickRenderInto, so all three have the
  // same busy check and breakpoint handling. The caller guarantees room for count floats at out.
  void Render(float* out, size_t count) {
    WithoutGil([&](kelvor_song* song) { kelvor_song_render(song, out, count); });
  }

  py::array_t<float> RenderNew(const py::object& count) {
    // SampleCount throws before anything is allocated or rendered, so a bad count leaves the
    // song's clock where it was.
    py::array_t<float> out(SampleCount(count));
    Render(out.mutable_data(), out.size());
    return out;
  }

  // Filled in place, so nothing is converted: a float64 array (NumPy's
  // default) or a strided view is refused with what would do.
  py::array RenderInto(const py::object& given) {
    // The common start of three refusals; each ends it with what was given instead.
    const char* const want =
        "render_into fills a contiguous float32 array, as numpy.zeros(n, numpy.float32) makes, "
        "not ";
    if (!py::isinstance<py::array>(given)) throw py::type_error(want + TypeName(given));
    // A new reference to the caller's own array, not a copy, so the samples land in its memory and
    // the same object is returned.
    auto out = py::reinterpret_borrow<py::array>(given);
    // Equivalent, not the same object: a dtype unpickled or with metadata
    // is float32 as well.
    if (!py::array_t<float>::check_(out)) {
      // The inner brackets make a std::string first, as two C strings cannot be added. A
      // numpy.zeros(8) ends the message with "an array of float64".
      throw py::type_error(want + ("an array of " + py::str(out.dtype()).cast<std::string>()));
    }
    if (out.ndim() != 1) throw py::value_error("render_into takes a one-dimensional array");
    // For example, a[::2] of a float32 array steps 8 bytes from one sample to the next, while the
    // C render writes every 4 bytes and would overwrite the samples between.
    if (!(out.flags() & py::array::c_style)) {
      throw py::type_error(std::string(want) + "a view with gaps between its samples");
    }
    // mutable_data throws for a read-only array, which reaches Python as a ValueError before any
    // sample is rendered.
    Render(static_cast<float*>(out.mutable_data()), static_cast<size_t>(out.size()));
    return out;
  }

  // Renders the mix and the stems in one C call, so both cover the same stretch of song and the
  // clock moves on once.
  py::tuple RenderChannels(const py::object& count) {
    const size_t samples = SampleCount(count);
    const int channels = kelvor_song_channel_count(handle->Get());
    py::array_t<float> mix(samples);
    py::array_t<float> stems({static_cast<size_t>(channels), samples});
    std::vector<float*> rows(static_cast<size_t>(channels));
    float* stemData = stems.mutable_data();
    // The stems are one block, a row for each channel. With 3 channels and 100 samples the rows
    // start at floats 0, 100 and 200.
    for (int c = 0; c < channels; ++c) rows[c] = stemData + static_cast<size_t>(c) * samples;
    // Both data pointers are taken here, while the GIL is still held, since the lambda below must
    // work on plain memory.
    float* mixData = mix.mutable_data();
    WithoutGil([&](kelvor_song* song) {
      kelvor_song_render_channels(song, mixData, rows.data(), samples);
    });
    return py::make_tuple(mix, stems);
  }

  // Interleaved left/right pairs straight into the (count, 2) array's memory.
  py::array_t<float> RenderStereo(const py::object& count, const py::object& pan) {
    const size_t frames = SampleCount(count);
    // Zero is the centre, so channels for which no value is given stay there.
    float pans[KELVOR_CHANNEL_SLOTS] = {};
    // A list is used as it is and any other iterable is turned into one, so a tuple or a NumPy
    // array will do. The default empty tuple leaves each pan at 0.
    const py::list given(pan);
    if (given.size() > KELVOR_CHANNEL_SLOTS) {
      throw py::value_error("pan takes at most 4 values, one a channel");
    }
    for (size_t c = 0; c < given.size(); ++c) {
      const double value = PyFloat_AsDouble(given[c].ptr());  // TypeError for a non-number
      // -1 is a valid pan, hard left, as well as the error result of the conversion, so the
      // pending exception decides.
      if (value == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // too.
      if (!(value >= -1.0 && value <= 1.0)) {
        throw py::value_error("pan values lie in -1 (left) to 1 (right), not " +
                              py::repr(given[c]).cast<std::string>());
      }
      pans[c] = static_cast<float>(value);
    }
    py::array_t<float> out({frames, static_cast<size_t>(2)});
    float* data = out.mutable_data();
    // Set inside the lambda and looked at after it, when the GIL is held again and a Python
    // exception can be raised.
    size_t rendered = 0;
    WithoutGil(
        [&](kelvor_song* song) { rendered = kelvor_song_render_stereo(song, data, frames, pans); });
    // Anything short of the full count is a failure, as the rest of the new array would hold no
    // rendered samples.
    if (rendered != frames) ThrowLastError("the song cannot be rendered");
    return out;
  }

  void Seek(const py::object& tick) {
    // Converted before the GIL is released, since this reads a Python object and may throw.
    const uint32_t target = Unsigned32(tick, "tick");
    WithoutGil([&](kelvor_song* song) { kelvor_song_seek(song, target); });
  }

  // A tick of 0 samples lasts one sample, as the renderer plays it.
  double TickSeconds() {
    const unsigned samples = kelvor_song_tick_samples(handle->Get());
    // At 882 samples a tick lasts 882 / 44100 = 0.02 s; at 0 it lasts 1 / 44100 s. Counting 0 as 1
    // also keeps SeekSeconds from dividing by zero.
    return (samples ? samples : 1) / kSampleRate;
  }

  // One pass at the present tick length: 64 ticks of 882 samples give 1.28 s. It changes with
  // tick_samples and with whatever changes pass_ticks.
  double Duration() {
    return static_cast<double>(kelvor_song_pass_ticks(handle->Get())) * TickSeconds();
  }

  // To the tick within which second `seconds` falls.
  void SeekSeconds(double seconds) {
    // The end of the last tick, not its start: at 0.02 s a tick this is 4294967296 * 0.02, about
    // 85899346 s.
    const double last = static_cast<double>(kMaxTick + 1) * TickSeconds();
    // The negated form refuses NaN as well as negative, infinite and too large values.
    if (!(seconds >= 0.0 && seconds < last)) {
      throw py::value_error("seconds " + py::repr(py::float_(seconds)).cast<std::string>() +
                            " is outside 0 to " + py::repr(py::float_(last)).cast<std::string>() +
                            " (the last tick's end)");
    }
    // Rounds down to the tick that contains the moment: at 0.02 s a tick, 0.03 s gives 1.5 and so
    // tick 1.
    const double tick = std::floor(seconds / TickSeconds());
    // The division can round up to 4294967296 for a time just before the end, so the result is
    // held to the last tick before it goes through Seek's own check.
    Seek(py::int_(static_cast<uint64_t>(tick < kMaxTick ? tick : kMaxTick)));
  }

  // Unlike Seek, the C call can refuse the target. Its result is carried out of the lambda and
  // checked once the GIL is back, because the check raises a Python exception.
  void SeekExact(const py::object& tick) {
    const uint32_t target = Unsigned32(tick, "tick");
    int sought = 0;
    WithoutGil([&](kelvor_song* song) { sought = kelvor_song_seek_exact(song, target); });
    CheckedValue(sought, "the song cannot seek there");
  }

  PyState SaveState() {
    kelvor_state* state = kelvor_song_save_state(handle->Get());
    if (!state) ThrowLastError("the play state cannot be saved");
    // The shared pointer carries kelvor_state_free as its deleter, so the state goes back to the
    // library that made it.
    return PyState{std::shared_ptr<kelvor_state>(state, kelvor_state_free)};
  }

  void RestoreState(const PyState& state) {
    // The C call gets a borrowed pointer and the State keeps ownership, so one State can be
    // restored again and again.
    Checked(kelvor_song_restore_state(handle->Get(), state.state.get()),
            "the play state does not fit the song");
  }

  void SetOnBreak(py::object callable) {
    if (!callable.is_none() && !PyCallable_Check(callable.ptr())) {
      throw py::type_error("on_break takes a callable or None");
    }
    // Reporting is switched before the callable is stored, so if the switch throws, the former
    // callable stays in place.
    handle->ReportBreaks(!callable.is_none());
    onBreak = std::move(callable);
  }

  void Save(const py::object& path, bool binary) {
    const std::string name = PathText(path);
    if (kelvor_song_save(handle->Get(), name.c_str(), binary ? 1 : 0) != 0) {
      ThrowLastError(name + ": cannot be written");
    }
  }

  py::bytes ToBytes(bool binary) {
    size_t size = 0;
    void* block = kelvor_song_save_memory(handle->Get(), binary ? 1 : 0, &size);
    if (!block) ThrowLastError("the song cannot be written");
    // Copies the block into a Python object, with its size given because a binary song may contain
    // zero bytes. The library's block can then be freed.
    py::bytes data(static_cast<const char*>(block), size);
    kelvor_free(block);
    return data;
  }
};

}  // namespace
}  // namespace kelvor_python

namespace pybind11::detail {
// A specialisation must be seen before the first use of the caster it replaces, hence the step out
// of the project's namespace here, ahead of the bindings. Arguments of the class then pass
// InitialisedCaster, which turns away an object whose __init__ never ran.
template <>
class type_caster<kelvor_python::PySong>
    : public kelvor_python::InitialisedCaster<kelvor_python::PySong> {};
template <>
class type_caster<kelvor_python::PyState>
    : public kelvor_python::InitialisedCaster<kelvor_python::PyState> {};
}  // namespace pybind11::detail

namespace kelvor_python {
namespace {

PySong Load(const py::object& path, bool ownNoise) {
  const std::string name = PathText(path);
  return PySong::Adopt(kelvor_song_load(name.c_str()), name + ": cannot be loaded", ownNoise);
}

PySong FromBytes(const py::object& data, bool ownNoise) {
  // A str offers no buffer, so a path passed here by mistake is told about Song.load instead of
  // being read as song data.
  if (!PyObject_CheckBuffer(data.ptr())) {
    throw py::type_error(
        "from_bytes takes a song file's bytes (bytes, bytearray, memoryview), not " +
        TypeName(data) + "; Song.load(path) reads a file");
  }
  Py_buffer view;
  // Asks for contiguous memory that may be read-only, so bytes will do, while a memoryview with a
  // step raises BufferError.
  if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_CONTIG_RO) != 0) throw py::error_already_set();
  kelvor_song* song = kelvor_song_load_memory(view.buf, static_cast<size_t>(view.len));
  // Released before Adopt, which throws when the load failed; a bytearray whose buffer stayed
  // exported could no longer be resized.
  PyBuffer_Release(&view);
  return PySong::Adopt(song, "the data is not a song", ownNoise);
}

// render_into is the call a host makes for every buffer: pybind11's dispatch
// and argument casting cost it some 1500 instructions, several times the
// render of a few samples. A call with one fillable array, float32 by
// numpy's own dtype object, of a song that is open and not rendering on
// another thread, takes this plain method of the type instead; every other
// call goes to the bound RenderInto, which says what is wrong.
class QuickRenderInto {
 public:
  // Fills the three statics that Call depends on and then installs it on the type. The Song class
  // must already be registered, or there is no type record to find.
  static void Bind(py::class_<PySong>& song, const char* doc) {
    bound_ = py::detail::get_type_info(typeid(PySong));
    // release() gives up the reference without dropping it, so the dtype object stays alive and
    // its address can be compared in Fillable.
    float32_ = py::dtype::of<float>().release().ptr();
    // Made by hand instead of with song.def, so the type's render_into attribute is free for the
    // quick method and this one is reached through ByBoundMethod only.
    checked_ = py::cpp_function(&PySong::RenderInto, py::name("render_into"), py::is_method(song),
                                py::arg("out"))
                   .release()
                   .ptr();
    // Static because the descriptor keeps a pointer to this record for as long as the type lives;
    // doc must last as long, and a string literal does. The flags tell Python the true signature
    // of Call, which the casts hide.
    static PyMethodDef method = {"render_into",
                                 reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Call)),
                                 METH_FASTCALL | METH_KEYWORDS, doc};
    PyObject* descriptor = PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(song.ptr()), &method);
    if (!descriptor) throw py::error_already_set();
    song.attr("render_into") = py::reinterpret_steal<py::object>(descriptor);
  }

 private:
  static PyObject* Call(PyObject* self, PyObject* const* args, Py_ssize_t positional,
                        PyObject* keywords) {
    // A call as render_into(out=a) has keywords and no positional argument, so it takes the bound
    // method, which knows the name.
    PySong* song = positional == 1 && !keywords ? Ready(self) : nullptr;
    // The order matters: a non-null song proves that there is exactly one argument, so args[0] may
    // be read, and only then is the handle asked.
    if (!song || !Fillable(args[0]) || !song->handle->Free()) {
      return ByBoundMethod(self, args, positional, keywords);
    }
    auto* out = py::detail::array_proxy(args[0]);
    // Python calls this function directly, without pybind11's exception translation around it, so
    // no C++ exception may leave it.
    try {
      song->Render(reinterpret_cast<float*>(out->data), static_cast<size_t>(out->dimensions[0]));
    } catch (py::error_already_set& error) {  // from on_break
      // Puts the Python exception back as the pending one, so the caller sees what on_break
      // raised, with its type and traceback. This handler must precede the next, which would catch
      // it too.
      error.restore();
      return nullptr;
    } catch (const std::exception& error) {
      PyErr_SetString(PyExc_RuntimeError, error.what());
      return nullptr;
    }
    // The result must be a new reference, while args[0] is only borrowed from the caller.
    Py_INCREF(args[0]);
    return args[0];
  }

  // The PySong of a constructed Song; null for anything the bound method
  // should look at (an object made by __new__ without __init__).
  static PySong* Ready(PyObject* self) {
    // Also true for subclasses of Song, so they get the short path as well.
    if (!PyObject_TypeCheck(self, bound_->type)) return nullptr;
    auto holder = reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder(bound_);
    // The holder is constructed only when __init__ has made the PySong; before that the value
    // pointer must not be used.
    return holder.holder_constructed() ? holder.value_ptr<PySong>() : nullptr;
  }

  // A writable, contiguous, one-dimensional array of numpy's float32.
  static bool Fillable(PyObject* given) {
    if (!py::detail::npy_api::get().PyArray_Check_(given)) return false;
    const auto* array = py::detail::array_proxy(given);
    constexpr int kFillable =
        py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    // The dtype is compared by address, which is quick but strict: an equivalent float32 dtype
    // that is another object fails here and is then accepted by the bound method. Both flags must
    // be set, hence the comparison with the whole mask.
    return array->descr == float32_ && array->nd == 1 && (array->flags & kFillable) == kFillable;
  }

  static PyObject* ByBoundMethod(PyObject* self, PyObject* const* args, Py_ssize_t positional,
                                 PyObject* keywords) {
    // Binds self for this one call, so the arguments and keywords can be passed on just as they
    // came.
    PyObject* method = PyMethod_New(checked_, self);
    if (!method) return nullptr;
    // May be null with an exception set. That is returned as it is, after the temporary method has
    // been released in either case.
    PyObject* result = PyObject_Vectorcall(method, args, static_cast<size_t>(positional), keywords);
    Py_DECREF(method);
    return result;
  }

  // pybind11's record of the Song type, looked up once in Bind so that a call needs no search by
  // type.
  static inline const py::detail::type_info* bound_ = nullptr;
  static inline PyObject* float32_ = nullptr;  // numpy's float32 dtype, kept for good
  static inline PyObject* checked_ = nullptr;  // the bound RenderInto, kept for good
};

// The Song behind a Python object, or null while it is not constructed yet
// (the collector may visit an object whose __init__ has not finished or
// never ran).
PySong* Constructed(PyObject* self) {
  if (!Initialised(self, typeid(PySong))) return nullptr;
  // Casting from a handle takes no reference, so the collector's counts are not disturbed while it
  // visits the object.
  return &py::cast<PySong&>(py::handle(self));
}

// Lets the garbage collector see the on_break callable, which often refers
// back to the song (a bound method of an object holding it).
void TraceOnBreak(PyHeapTypeObject* heapType) {
  // Runs while pybind11 is still setting up the type, which is when the collector flag and both
  // slots have to be in place.
  PyTypeObject* type = &heapType->ht_type;
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) {
    // An instance of a heap type holds a reference to its type, and the collector must be told of
    // it to find cycles through the class.
    Py_VISIT(Py_TYPE(self));
    // With song.on_break = player.hit and player.song = song, this edge closes the cycle; unseen,
    // both objects would stay in memory for good.
    if (PySong* song = Constructed(self)) Py_VISIT(song->onBreak.ptr());
    return 0;
  };
  type->tp_clear = [](PyObject* self) {
    // Dropping the callable breaks the cycle. It becomes None and not a null object, so onBreak
    // can still be read afterwards.
    if (PySong* song = Constructed(self)) song->onBreak = py::none();
    return 0;
  };
}

// U+FFFD for bytes that are not UTF-8, as the song's other hosts show them.
py::str SongName(PySong& s) {
  // A null name is shown as an empty one.
  const char* name = kelvor_song_name(s.handle->Get());
  return DecodedText(name ? name : "", "replace");
}

void SetSongName(PySong& s, const py::object& name) {
  // A named local, so that the text handed to the C call lives until that call has returned.
  const NameArgument text(name);
  CheckedValue(kelvor_song_set_name(s.handle->Get(), text.get()), "the name is refused");
}

// Pickling and copying (both go through __reduce_ex__) refused with what to
// use instead.
template <typename T>
void RefuseCopies(py::class_<T>& type, const char* instead) {
  // The message is captured as a bare pointer, so it must outlive the type; both callers pass
  // string literals. The lambda names its return type because its body only throws.
  type.def(
      "__reduce_ex__",
      [instead](const T&, const py::object&) -> py::object { throw py::type_error(instead); },
      py::arg("protocol"));
}

// The records and the operations that add and remove them.
void BindSongRecords(py::class_<PySong>& song) {
  // The lambdas pass on the handle alone, since the record functions know nothing of PySong. The
  // parameter is tmpl in C++, where template is a keyword, and "template" in Python.
  song.def_property(
          "name", [](PySong& s) { return SongName(s); }, &SetSongName,
          "The song's name; None sets the default.")
      .def_property_readonly(
          "channels", [](PySong& s) { return Channels(s.handle); },
          "The channels in use (Channel objects, indexed from 0).")
      .def_property_readonly(
          "parts", [](PySong& s) { return Parts(s.handle); }, "The parts in use (Part objects).")
      .def_property_readonly(
          "instruments", [](PySong& s) { return Instruments(s.handle); },
          "The instruments in use (Instrument objects), the placeholder 0 included.")
      .def_property_readonly(
          "breakpoints", [](PySong& s) { return Breakpoints(s.handle); },
          "The breakpoint table, a mapping of tick to command.")
      .def(
          "new_channel", [](PySong& s) { return NewChannel(s.handle); },
          "Adds a channel with an empty order list (its len keeps the slot's value) and returns "
          "it; raises Error with 4 channels. A seek places its player by an edited order list.")
      .def(
          "remove_channels",
          [](PySong& s) { Checked(kelvor_song_remove_channels(s.handle->Get()), "no song"); },
          "Keeps channel 0 only; the other slots keep their records for the next new_channel.")
      .def(
          "new_part", [](PySong& s, const py::object& tmpl) { return NewPart(s.handle, tmpl); },
          py::arg("template") = py::none(),
          "Adds a part (sps 1 and one empty row, or a copy of the template's sps, len and "
          "rows) and returns it; raises Error with 255 parts.")
      .def(
          "remove_parts",
          [](PySong& s) { Checked(kelvor_song_remove_parts(s.handle->Get()), "no song"); },
          "Keeps part 0 only; order entries naming the others then play nothing.")
      .def(
          "new_instrument",
          [](PySong& s, const py::object& tmpl) { return NewInstrument(s.handle, tmpl); },
          py::arg("template") = py::none(),
          "Adds an instrument (no steps, or a copy of the template's steps, sps and len; no "
          "envelopes) and returns it; raises Error with 255 instruments.");
}

}  // namespace

void BindSong(py::module_& module) {
  // The collector hooks go in as part of the class's creation, because they cannot be added
  // properly once the type is ready.
  py::class_<PySong> song(module, "Song", py::custom_type_setup(TraceOnBreak), R"(
A song: channels of order lists, parts, instruments and breakpoints, rendered
to mono float32 samples (-1 to 1) at 44100 per second.

Song() is the built-in song; Song.load(path) and Song.from_bytes(data) read a
song file in either form. Rendering releases the GIL; songs may render on
several threads at once. By default (own_noise=True) each song keeps a noise
generator of its own, so that its samples never depend on the other songs of
the process, and renders without any lock; with own_noise=False it shares the
process-wide one: a song that can play noise then takes the library's
process-wide render lock, and the noise it receives depends on the order of
the calls. One song is used from one thread at a time; a call on a song
that another thread is rendering raises Error.)");

  // Registered before the methods that take or return it, so that their generated signatures show
  // the Python name State and not the C++ one.
  py::class_<PyState> state(module, "State", R"(
A song's whole play state, from Song.save_state(): position, tick clock,
breakpoint cursor, every channel's player and voice and the noise
generator's value. Song.restore_state() puts it back.)");
  RefuseCopies(state,
               "a kelvor.State is not pickled or copied: restore_state takes the same State as "
               "often as needed");

  // Overloads are tried in the order they are defined. Song() fits this one, while Song("a.song")
  // has a positional argument that it cannot take and falls to the next.
  song.def(py::init([](bool ownNoise) {
             return PySong::Adopt(kelvor_song_new_default(), "the built-in song cannot be made",
                                  ownNoise);
           }),
           py::kw_only(), py::arg("own_noise") = true,
           "The built-in song: one channel, one part, one instrument, at tick 0. own_noise: "
           "the song keeps its own noise generator (see own_noise).")
      .def(py::init([](const py::object&, bool) -> PySong {
             // Always throws: file has no default, so this overload is reached only when something
             // was passed for it, and the caller then gets a pointer to the right function in
             // place of a list of signatures.
             throw py::type_error(
                 "Song() makes the built-in song and takes no song file: Song.load(path) reads "
                 "one, Song.from_bytes(data) its bytes");
           }),
           py::arg("file"), py::kw_only(), py::arg("own_noise") = true,
           "Refused with a TypeError that points at Song.load and Song.from_bytes.")
      .def_static("load", &Load, py::arg("path"), py::kw_only(), py::arg("own_noise") = true,
                  "Reads a song file in either form; raises Error with the library's message.")
      .def_static("from_bytes", &FromBytes, py::arg("data"), py::kw_only(),
                  py::arg("own_noise") = true,
                  "Reads a song file in either form from bytes (any contiguous buffer); raises "
                  "Error with the library's message.")
      .def("render", &PySong::RenderNew, py::arg("count"),
           "Renders `count` samples into a new float32 array (the clock carries on from the "
           "last call), then hands at most one breakpoint that has passed to on_break.")
      .def("render_channels", &PySong::RenderChannels, py::arg("count"),
           "As render, and also each channel's own samples (before the mix divides them by "
           "the channel count). Returns (mix, channels): arrays of shape (count,) and "
           "(channel_count, count).")
      .def("render_stereo", &PySong::RenderStereo, py::arg("count"), py::arg("pan") = py::tuple(),
           "As render, in stereo: an array of shape (count, 2), left then right. `pan` gives "
           "channel c a place from -1 (left) through 0 (centre) to 1 (right), one value a "
           "channel (at most 4; missing ones 0, values past the channel count unused); with "
           "every pan 0 both sides are render's samples, to the bit.")
      .def("seek", &PySong::Seek, py::arg("tick"),
           "Seeks to tick `tick` (0 to 4294967295): every channel goes where playing from 0 "
           "would have it. The voices, slides and the breakpoint cursor carry on.")
      .def("seek_seconds", &PySong::SeekSeconds, py::arg("seconds"),
           "Seeks to the tick within which `seconds` (from the start) falls, as seek.")
      .def_property_readonly("duration", &PySong::Duration,
                             "Seconds of one pass: pass_ticks times the samples of a tick, at "
                             "44100 samples a second.")
      .def("seek_exact", &PySong::SeekExact, py::arg("tick"),
           "Seeks to tick `tick` exactly: the song then renders the very samples that a "
           "render from tick 0 in a fresh process gives from there, with the noise generator "
           "where it would be. The breakpoints before `tick` count as passed, without "
           "on_break. Fast from the checkpoints that rendering and seeking keep; a tick more "
           "than an hour of song time past the last one raises ValueError, the song "
           "unchanged (seek there in steps).")
      .def("save_state", &PySong::SaveState,
           "The song's whole play state, as a State to hand to restore_state.")
      .def("restore_state", &PySong::RestoreState, py::arg("state"),
           "Puts a saved state back (also after edits of the records): the song renders on "
           "as it did when it was saved. Raises Error when the state no longer fits the "
           "song (another channel count, a position past an order list or a part).")
      .def_property(
          "own_noise", [](PySong& s) { return kelvor_song_own_noise(s.handle->Get()) == 1; },
          [](PySong& s, bool on) {
            Checked(kelvor_song_set_own_noise(s.handle->Get(), on ? 1 : 0), "no song");
          },
          "True: the song keeps a noise generator of its own, which starts where a fresh "
          "process starts (again when turned on), so that a render from the start gives the "
          "same samples every time. False: the process-wide generator that other songs with "
          "own_noise False also draw from.")
      .def_property_readonly(
          "position", [](PySong& s) { return kelvor_song_position(s.handle->Get()); },
          "Ticks begun since tick 0.")
      .def_property_readonly(
          "pass_ticks", [](PySong& s) { return kelvor_song_pass_ticks(s.handle->Get()); },
          "Ticks of one pass: the longest channel's order list, each part sps times len.")
      .def_property(
          "tick_samples", [](PySong& s) { return kelvor_song_tick_samples(s.handle->Get()); },
          [](PySong& s, const py::object& samples) {
            // The range check comes before the narrowing cast, so a value past the limit is
            // refused instead of being cut down to another one.
            const auto value = static_cast<unsigned>(
                Bounded(samples, KELVOR_TICK_SAMPLES_MAX, "samples per tick"));
            Checked(kelvor_song_set_tick_samples(s.handle->Get(), value), "no song");
          },
          "Samples per tick, 0 to 65535 (882: 50 ticks a second).")
      .def_property_readonly(
          "channel_count", [](PySong& s) { return kelvor_song_channel_count(s.handle->Get()); },
          "Channels in use, 0 to 4.")
      .def_property(
          "on_break", [](PySong& s) { return s.onBreak; }, &PySong::SetOnBreak,
          "Called with each breakpoint command that a render reports, after the "
          "buffer is full; None: the library's default report, through its log. "
          "An exception it raises comes out of the render call.")
      .def("save", &PySong::Save, py::arg("path"), py::arg("binary") = false,
           "Writes the song file, in the text form or the binary form; raises Error when "
           "it cannot be written, or (writing nothing) when it would not load back as the "
           "same song, with the reason.")
      .def("to_bytes", &PySong::ToBytes, py::arg("binary") = false,
           "The song file that save would write, as bytes.")
      .def(
          "close", [](PySong& s) { s.handle->Close(); },
          "Frees the song now; later uses of it and of its records raise Error.")
      .def_property_readonly(
          "closed", [](PySong& s) { return s.handle->closed(); }, "True once close() ran.")
      .def("__repr__",
           [](PySong& s) {
             // Asked first because a closed song raises Error on use, and a repr should still work
             // then, for instance in a debugger or a log message.
             if (s.handle->closed()) return std::string("<kelvor.Song closed>");
             return "<kelvor.Song " + py::repr(SongName(s)).cast<std::string>() +
                    " channels=" + std::to_string(kelvor_song_channel_count(s.handle->Get())) + ">";
           })
      .def("__enter__",
           [](py::object self) {
             self.cast<const PySong&>();  // an object made without __init__ raises here
             return self;
           })
      .def("__exit__", [](PySong& s, py::args) { s.handle->Close(); });
  // The first line of the text, up to the "--", is the form from which Python takes a built-in
  // method's signature, so help() and inspect can show it; the rest is the docstring.
  QuickRenderInto::Bind(song,
                        "render_into($self, /, out)\n--\n\n"
                        "As render, into `out`: a writable, contiguous, one-dimensional float32 "
                        "array, filled whole. Returns `out`.");
  RefuseCopies(song,
               "a kelvor.Song is not pickled or copied: song.to_bytes() gives its file, and "
               "kelvor.Song.from_bytes(data) makes a new song of it");
  BindSongRecords(song);
}

}  // namespace kelvor_python
