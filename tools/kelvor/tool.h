// What the kelvor tool's commands share: the failures they report, files
// written whole or not at all, songs loaded and saved with the library's
// messages folded into one line, and the length of a song.
#ifndef KELVOR_TOOL_H
#define KELVOR_TOOL_H

#include <signal.h>
#include <sndfile.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvor.h"

namespace tool {

constexpr int kExitFailure = 1;          // a song or audio file could not be read or written
constexpr int kExitUsage = 2;            // the command line makes no sense
constexpr double kSampleRate = 44100.0;  // samples per second
constexpr int kMinRate = 8000;           // Hz: the range --rate takes
constexpr int kMaxRate = 384000;
constexpr int kMostJobs = 1024;  // songs -j renders at once, at most

// A failed read or write, or a write refused; the message names the file.
struct Failure : std::runtime_error {
  Failure(const std::string& file, const std::string& problem, int status = kExitFailure)
      : std::runtime_error(file + ": " + problem), status(status) {}
  int status;  // the tool's exit status
};

// A request that makes no sense, found after parsing.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure of the audio output, which no file names: its message is the
// whole line.
struct AudioFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a command and gives its exit status; a failure it throws becomes its
// one line on standard error ("kelvor: ...") and its status.
int ReportFailures(const std::function<int()>& command);

// "<what>: <the text of errno>", or of `error`.
std::string SystemError(const char* what);

// UsageError when --start TICK would make the exact seek render for more
// than an hour of song time (hours of waiting at a tick near 2^32).
void RefuseFarStart(const Song& song, long long start);
std::string SystemReason(const char* what, int error);

// Runs `work` with standard error caught, and returns what it wrote there.
std::string CaptureStderr(const std::function<void()>& work);

// ".wav" of "a/B.WAV"; "" when the last name has none (or is a dot file).
std::string LowerCaseExtension(const std::string& path);

// True when `path` names a regular file, or a link to one.
bool IsRegularFile(const std::string& path);

// Throws Failure (exit status 2) when `output` is the file `input` (same
// device and inode, whatever the spelling); an empty input or output, or
// "-" for either, never is.
void RefuseToReplaceInput(const std::string& input, const std::string& output);

// A file written whole or not at all. A regular file (or a name not yet in
// use) is written under a temporary name beside it (".NAME.XXXXXX") and
// renamed over it by Commit, so that nobody sees it half-written; a symbolic
// link is followed and its target replaced so. Anything else (a device, a
// FIFO, "/dev/fd/N") is written in place by Commit, from a temporary file in
// $TMPDIR. Unless committed the temporary file is removed, also when SIGINT,
// SIGTERM or SIGHUP ends the tool (InstallCleanupHandlers). Throws Failure
// naming the target.
class PendingFile {
 public:
  explicit PendingFile(const std::string& target);
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  const std::string& Path() const { return temp; }
  // Hands the open descriptor to a writer that closes it.
  int ReleaseDescriptor();
  void Commit();

 private:
  void Register();
  void CopyInPlace();
  std::string target;    // as named
  std::string replaced;  // the file renamed over: target with its links followed
  std::string temp;
  bool inPlace = false;
  int descriptor = -1;
  int slot = -1;  // in the table the signal handler reads; -1: not in it
  bool committed = false;
};

void InstallCleanupHandlers();

// SIGINT, SIGTERM and SIGHUP wait while one is held, so that a worker is
// started and added without a signal in between.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  sigset_t before;
};

// Worker processes (at most kMostJobs) that the signal ending the tool also
// ends, and waits for, before the tool goes. A new worker forgets the ones
// its parent had: they are not its own.
void AddWorker(pid_t worker);
void RemoveWorker(pid_t worker);
void ForgetWorkers();

// The name a song read from `path` goes by in messages: "standard input"
// for "-".
std::string SongName(const std::string& path);

// The whole of the song file at `path` ("-": standard input), read once.
// Throws Failure naming it when it cannot be opened or read, or is a folder.
std::string ReadSongFile(const std::string& path);

// Throws Failure (exit status 2) when `output` is a song file (either form)
// and `force` is false: audio is never written over a song by mistake.
void RefuseToWriteAudioOverSong(const std::string& output, bool force);

// Throws Failure (exit status 2) unless `mix` is a regular file or a new
// name: stems are named after it, beside it (a device has no such place).
void RefuseStemsBeside(const std::string& mix);

// True when a song file's bytes are in the binary form (magic "KLVD").
bool IsBinarySong(const std::string& bytes);

// Fill the song from a song file's bytes (read from `path`), or from the file;
// a failure is one Failure naming the file, with the library's reason in
// plain words. Save likewise, its failure naming the file.
void LoadSongBytes(Song& song, const std::string& path, const std::string& bytes);
void LoadSong(Song& song, const std::string& path);
void SaveSong(Song& song, const std::string& path, bool binary);

double TicksToSeconds(const Song& song, unsigned long long ticks);

// An audio file format the render command writes, mono or stereo.
struct AudioFormat {
  const char* name;       // as --format takes it
  const char* extension;  // given to a name made from the song's
  const char* alias;      // another extension that asks for it; "" for none
  int sndfileFormat;

  SF_INFO Info(int rate, int channels = 1) const;
  bool IsRaw() const;
  bool IsLossy() const;
  // Why the installed libsndfile cannot write it at `rate` Hz; "" when it can.
  std::string WhyNotWritable(int rate) const;
};

constexpr int kOpusRate = 48000;  // Hz: what Opus takes in place of 44100

// The rate an output in `format` is written at when `rate` is asked for:
// Opus, which cannot run at 44100 Hz, takes kOpusRate in its place.
int WritableRate(const AudioFormat& format, int rate);

// Every name --format takes, and those the installed libsndfile writes at
// `rate` Hz ("wav, wav16, flac, ..."), checked when the tool runs.
std::vector<std::string> FormatNames();
std::string WritableFormatNames(int rate);
// --format's choice, else the one the output's extension names in any case
// ("-" is raw; no extension: float WAV). Throws Failure (exit status 2) for
// an extension or a format this machine cannot write at `rate` Hz (or at
// the rate WritableRate gives for it).
const AudioFormat& ChooseFormat(const std::string& option, const std::string& out, int rate);

// Fills the song from the file at `path`, or with the built-in song when
// `path` is empty.
void FillSong(Song& song, const std::string& path);

// The commands. Each returns the exit status or throws Failure or UsageError.
struct Length {
  double seconds = -1;  // each below 0 when not given
  long long ticks = -1;
  long long loops = -1;
};

// Samples (at 44100 Hz) that `length` asks for: the chosen length, else
// `loops` passes (one when not given), else 10 seconds when a pass lasts 0
// ticks.
unsigned long long RenderSamples(Song& song, const Length& length);

// Samples per Play call: whole ticks, at least 1024 samples, so that a call
// that starts on a tick boundary reports its breakpoint close to its tick
// (Play reports one per call).
unsigned long BlockSamples(const Song& song);

// What render and play do to the mix on its way out.
struct OutputShape {
  double gainDb = 0;        // -60 to +12: samples × 10^(dB/20), then clamped to -1..1
  double fadeSeconds = 0;   // a linear fade to silence over the last seconds; 0: none
  std::vector<float> pans;  // -1 (left) to +1 (right) for channels 1, 2, ...; empty: mono

  bool Stereo() const { return !pans.empty(); }
  // The pans of every channel slot, those not given centred.
  std::vector<float> SlotPans() const;
};

// Frames at `rate` Hz that `samples` of the song (at 44100 Hz) become: the
// resampler's count, n × rate / 44100 rounded to the nearest.
unsigned long long FramesAtRate(unsigned long long samples, int rate);

struct RenderOptions {
  std::vector<std::string> songs;  // as named on the command line; several: each on its own
  int jobs = 0;                    // songs rendered at once; 0: one per processor
  std::string song;                // the one rendered; empty: the built-in song
  std::string out;                 // empty: named after the song
  std::string format;              // empty: by the output's name
  Length length;
  long long start = 0;                       // tick
  int rate = static_cast<int>(kSampleRate);  // Hz of the output
  OutputShape shape;
  bool stems = false;
  bool force = false;  // write audio over a song file
  bool breaks = false;
  bool quiet = false;    // no line saying what was written
  bool progress = true;  // a progress line on a terminal
};

struct ConvertOptions {
  std::string in;
  std::string out;
  bool text = false;
  bool binary = false;
  bool force = false;  // replace an existing output
};

struct PlayOptions {
  std::vector<std::string> songs;            // played in turn; none: the built-in song
  Length length;                             // none given: until q on a terminal, else one pass
  long long start = 0;                       // tick
  int rate = static_cast<int>(kSampleRate);  // Hz of the audio output
  OutputShape shape;
  std::string device;  // name or number; empty: the default output
  bool listDevices = false;
};

int RunPlay(const PlayOptions& options);
// Renders one song (`song`, or the only one of `songs`), or several, each in a
// process of its own (RenderEach), since the noise generator is shared by all
// songs of a process.
int RunRender(const RenderOptions& options);
int RenderEach(const RenderOptions& options);
// Output names of a render: the mix, then channel c's stem at c + 1.
std::vector<std::string> OutputNames(const std::string& song, const std::string& out,
                                     const AudioFormat& format, int stems);
int RunConvert(const ConvertOptions& options);
struct InfoOptions {
  std::string song;
  bool json = false;
  bool rows = false;  // each part's rows and each order list in tracker notation
};

int RunInfo(const InfoOptions& options);
// Two uppercase hex digits, or ".." for 0 when `dotsForZero`.
std::string Hex(uint8_t value, bool dotsForZero = false);
// "RR  NNN II EE": row r of `part` in tracker notation (A-3 is note 105, ---
// none; instrument and effect in hex, .. for 0).
std::string RowLine(const Part& part, int r);
int RunNew(const std::string& out, bool binary, bool force);
// Lists what the text-form song at `path` holds that the loader reads other
// than as written, or that cannot play as written: 0 when nothing, 1 else.
int RunCheck(const std::string& path);

}  // namespace tool

#endif  // KELVOR_TOOL_H
