// The play command: songs one after another through the sound device, with a
// live display and keys on a terminal (space pauses, arrows seek, Home goes
// to tick 0, 1-4 mute and s1-s4 solo a channel, [ and ] jump by order entry,
// n and p to the next and previous song, + and - change the gain, ? shows
// the keys, q quits).
#include "play.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "audio_output.h"
#include "display.h"
#include "failures.h"
#include "files.h"
#include "live_player.h"
#include "stderr_capture.h"
#include "terminal.h"
#include "tool.h"
#include "visible.h"

namespace tool {

namespace {

constexpr int kRefreshMilliseconds = 100;             // between display updates
constexpr double kSeekSeconds = 5.0;                  // of an arrow key
constexpr double kGainStepDb = 1.0;                   // of + and -
constexpr unsigned long long kLastTick = 0xFFFFFFFF;  // the song's tick clock is 32 bits

// The signal that asked the tool to end, 0 while none has. Ctrl-Z (SIGTSTP)
// asks it to give the terminal back and stop; SIGCONT tells it that it runs
// again.
volatile std::sig_atomic_t gStopSignal = 0;
volatile std::sig_atomic_t gSuspend = 0;
volatile std::sig_atomic_t gResumed = 0;

extern "C" void NoteStopSignal(int signal) {
  gStopSignal = signal;
}
extern "C" void NoteSuspend(int) {
  gSuspend = 1;
}
extern "C" void NoteResumed(int) {
  gResumed = 1;
}

// Handlers without SA_RESTART, so that a wait for a key ends at once.
void CatchSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = NoteStopSignal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  action.sa_handler = NoteSuspend;
  sigaction(SIGTSTP, &action, nullptr);
  action.sa_handler = NoteResumed;
  sigaction(SIGCONT, &action, nullptr);
}

// Stops the whole tool, as Ctrl-Z would have without a handler; returns when
// the shell lets it go on.
void StopHere() {
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  CatchSignals();
}

// Dies of the signal that stopped play, once everything is put back, so that
// the shell sees what ended the tool.
void PassOnStopSignal() {
  if (!gStopSignal) return;
  std::signal(gStopSignal, SIG_DFL);
  std::raise(gStopSignal);
}

// A song whose breakpoints pass without a word: the display owns the screen.
class SilentSong : public Song {
 public:
  void Break(unsigned long /*command*/) override {}
};

long long SeekTicks(const Song& song) {
  const double tick = song.spspal ? song.spspal : 1;
  return static_cast<long long>(kSeekSeconds * kSampleRate / tick + 0.5);
}

bool LengthGiven(const Length& length) {
  return length.seconds >= 0 || length.ticks >= 0 || length.loops >= 0;
}

// What comes after a song: the next, the one before, or the end of play.
enum class After { kNextSong, kPreviousSong, kQuit };

// Ticks that order entry `e` of `channel` lasts; an entry naming no part, 0.
unsigned long long EntryTicks(Song& song, const Channel& channel, int e) {
  const Part* part = song.GetPart(channel.order[2 * e]);
  return part ? static_cast<unsigned long long>(part->sps) * part->len : 0;
}

// The channel whose order list lasts longest, the first of equals.
int LongestChannel(Song& song) {
  int longest = 0;
  for (int c = 1; c < song.ChannelCount(); ++c) {
    const auto ticks = [&](int k) { return song.ChannelPassTicks(static_cast<unsigned char>(k)); };
    if (ticks(c) > ticks(longest)) longest = c;
  }
  return longest;
}

// Seeks to the start of the order entry `step` (+1 or -1) from the one heard
// on the longest channel: past its last entry the next pass begins, before
// its first the last entry of the pass before (or tick 0).
void JumpEntry(LivePlayer& player, Song& song, const Snapshot& heard, int step) {
  const int c = LongestChannel(song);
  const Channel* channel = song.GetChannel(static_cast<unsigned char>(c));
  const unsigned long long loop = song.ChannelPassTicks(static_cast<unsigned char>(c));
  if (!channel || loop == 0 || c >= heard.channels) return;
  const int entries = channel->len ? channel->len : 1;
  const unsigned long long playing = heard.tick ? heard.tick - 1 : 0;
  unsigned long long start = playing / loop * loop;  // the first tick of the pass heard
  int target = heard.where[c].entry + step;
  if (target < 0) {
    target = start >= loop ? entries - 1 : 0;
    if (start >= loop) start -= loop;
  } else if (target >= entries) {
    target = 0;
    start += loop;
  }
  for (int e = 0; e < target; ++e) start += EntryTicks(song, *channel, e);
  player.SeekTo(static_cast<unsigned long>(std::min<unsigned long long>(start, kLastTick)));
}

// The key's effect on the player or the display; what comes after the song
// when the key ends it.
bool Steer(LivePlayer& player, Song& song, const KeyPress& press, PlayerState& state,
           After& after) {
  Snapshot heard;
  switch (press.key) {
    case Key::kPause:
      player.TogglePause();
      break;
    case Key::kBack:
      player.SeekBy(-SeekTicks(song));
      break;
    case Key::kForward:
      player.SeekBy(SeekTicks(song));
      break;
    case Key::kHome:
      player.SeekTo(0);
      break;
    case Key::kMute:
      if (press.channel < song.channelCount) player.ToggleMute(press.channel);
      break;
    case Key::kSolo:
      if (press.channel < song.channelCount) player.ToggleSolo(press.channel);
      break;
    case Key::kPreviousEntry:
    case Key::kNextEntry:
      if (player.Heard(heard))
        JumpEntry(player, song, heard, press.key == Key::kNextEntry ? 1 : -1);
      break;
    case Key::kLouder:
    case Key::kQuieter:
      player.SetGainDb(player.GainDb() + (press.key == Key::kLouder ? kGainStepDb : -kGainStepDb));
      state.gainDb = player.GainDb();
      break;
    case Key::kHelp:
      state.keys = !state.keys;
      break;
    case Key::kNextSong:
    case Key::kPreviousSong:
      after = press.key == Key::kNextSong ? After::kNextSong : After::kPreviousSong;
      return true;
    case Key::kQuit:
      after = After::kQuit;
      return true;
    case Key::kNone:
      break;
  }
  return false;
}

// The terminal and the display while songs play, kept from one song to the
// next so that each draws over the one before.
struct Screen {
  Terminal terminal;
  Display display;
};

// Keys and the display until the song ends, another song is asked for or the
// listener quits.
After Interact(LivePlayer& player, Song& song, const SongFacts& facts, PlayerState& state,
               Screen& screen) {
  Terminal& terminal = screen.terminal;
  Display& display = screen.display;
  After after = After::kNextSong;
  while (!player.Done() && !gStopSignal) {
    if (gSuspend) {
      gSuspend = 0;
      display.Close(terminal);
      terminal.Suspend();
      StopHere();
    }
    if (gResumed) {
      gResumed = 0;
      terminal.Resume();
    }
    if (Steer(player, song, terminal.ReadKey(kRefreshMilliseconds), state, after)) break;
    Snapshot heard;
    state.paused = player.Paused();
    if (player.Heard(heard)) {
      display.Draw(terminal,
                   DisplayLines(song, facts, heard, state, terminal.Columns(), terminal.Lines()));
    }
  }
  if (gStopSignal || after == After::kQuit) display.Close(terminal);
  return gStopSignal ? After::kQuit : after;
}

// Interact, with what the sound system under PortAudio prints while it
// plays held back until the terminal is restored, so that the display stays
// whole; a failure is passed on after that too.
After InteractQuietly(LivePlayer& player, Song& song, const SongFacts& facts, PlayerState& state,
                      Screen& screen) {
  std::exception_ptr failure;
  After after = After::kQuit;
  const std::string said = CaptureStderr([&] {
    try {
      after = Interact(player, song, facts, state, screen);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  std::fputs(said.c_str(), stderr);
  if (failure) std::rethrow_exception(failure);
  return after;
}

void WaitForTheEnd(const LivePlayer& player) {
  while (!player.Done() && !gStopSignal) {
    const timespec pause{0, kRefreshMilliseconds * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

void ListDevices() {
  const AudioSystem system;
  const std::vector<OutputDevice> devices = OutputDevices(system);
  if (devices.empty()) throw AudioFailure(kNoAudioOutput);
  for (const OutputDevice& device : devices) {
    std::printf("%d%s %s (%s, %.0f Hz)\n", device.index, device.isDefault ? "*" : ":",
                Visible(device.name).c_str(), Visible(device.api).c_str(), device.defaultRate);
  }
}

// One song, from --start, until it ends or the listener moves on.
// `bytes` are the song file's, read once (standard input cannot be read
// again); the built-in song when `path` is empty.
After PlayOne(const PlayOptions& options, const std::string& path, const std::string& bytes,
              SongFacts facts, AudioOutput& output, PlayerState& state, Screen* screen) {
  const bool interactive = screen != nullptr;
  SilentSong song;
  if (path.empty()) {
    song.AllocDefSong();
  } else {
    LoadSongBytes(song, path, bytes);
  }
  // A fade needs an end: on a terminal it makes one pass the length too.
  const bool endless = interactive && !LengthGiven(options.length) && !options.shape.fadeSeconds;
  const unsigned long long total =
      endless ? LivePlayer::kEndless : RenderSamples(song, options.length);
  RefuseFarStart(song, options.start);
  if (options.start) song.SeekExact(static_cast<unsigned long>(options.start));
  const SongFacts own = FactsOf(song);
  facts.name = own.name;
  facts.channelNames = own.channelNames;
  facts.passSamples = own.passSamples;

  OutputShape shape = options.shape;
  shape.gainDb = state.gainDb;  // as the keys left it
  std::string failure;
  After after = After::kNextSong;
  {
    LivePlayer player(song, output, options.rate, total, shape);
    if (interactive) {
      after = InteractQuietly(player, song, facts, state, *screen);
    } else {
      WaitForTheEnd(player);
    }
    if (gStopSignal) after = After::kQuit;
    player.Quit();
    failure = player.Failed();
  }
  if (!failure.empty()) throw AudioFailure(failure);
  return after;
}

// Every song in turn; each is loaded once first, so that one that cannot be
// loaded fails before the output opens.
void Play(const PlayOptions& options) {
  const std::vector<std::string> paths =
      options.songs.empty() ? std::vector<std::string>{""} : options.songs;
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    files.push_back(path.empty() ? "" : ReadSongFile(path));
    SilentSong song;
    if (path.empty()) {
      song.AllocDefSong();
    } else {
      LoadSongBytes(song, path, files.back());
    }
    SayUnplacedPans(path, song.ChannelCount(), options.shape);
  }
  const AudioSystem system;
  AudioOutput output(system, options.device, options.rate, options.shape.Stereo() ? 2 : 1);
  PlayerState state;
  state.gainDb = options.shape.gainDb;
  std::unique_ptr<Screen> screen;
  if (OnTerminal()) screen = std::make_unique<Screen>();
  for (size_t i = 0; i < paths.size();) {
    SongFacts facts;
    facts.file = paths[i];
    facts.number = static_cast<int>(i) + 1;
    facts.count = static_cast<int>(paths.size());
    const After after = PlayOne(options, paths[i], files[i], facts, output, state, screen.get());
    if (after == After::kQuit) break;
    if (after == After::kPreviousSong) {
      i = i ? i - 1 : 0;
    } else {
      ++i;
    }
  }
  if (screen) screen->display.Close(screen->terminal);
}

}  // namespace

int RunPlay(const PlayOptions& options) {
  CatchSignals();
  if (options.listDevices) {
    ListDevices();
  } else {
    Play(options);
  }
  PassOnStopSignal();
  return 0;
}

}  // namespace tool
