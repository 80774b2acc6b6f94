// The play command: a song through the sound device, with a live display and
// keys on a terminal (space pauses, arrows seek, Home goes to tick 0, 1-4 mute
// a channel, q quits).
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "audio_output.h"
#include "display.h"
#include "live_player.h"
#include "terminal.h"
#include "tool.h"
#include "visible.h"

namespace tool {

namespace {

constexpr int kRefreshMilliseconds = 100;  // between display updates
constexpr double kSeekSeconds = 5.0;       // of an arrow key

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

void Steer(LivePlayer& player, const Song& song, const KeyPress& press) {
  switch (press.key) {
    case Key::kPause:
      return player.TogglePause();
    case Key::kBack:
      return player.SeekBy(-SeekTicks(song));
    case Key::kForward:
      return player.SeekBy(SeekTicks(song));
    case Key::kHome:
      return player.SeekTo(0);
    case Key::kMute:
      if (press.channel < song.channelCount) player.ToggleMute(press.channel);
      return;
    case Key::kQuit:
      return player.Quit();
    case Key::kNone:
      return;
  }
}

// Keys and the display until the song ends or the listener quits.
void Interact(LivePlayer& player, const Song& song, const SongFacts& facts) {
  Terminal terminal;
  Display display;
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
    Steer(player, song, terminal.ReadKey(kRefreshMilliseconds));
    Snapshot heard;
    if (player.Heard(heard)) {
      display.Draw(terminal, DisplayLines(facts, heard, player.Paused(), terminal.Columns()));
    }
  }
  display.Close(terminal);
}

// Interact, with what the sound system under PortAudio prints while it
// plays held back until the terminal is restored, so that the display stays
// whole; a failure is passed on after that too.
void InteractQuietly(LivePlayer& player, const Song& song, const SongFacts& facts) {
  std::exception_ptr failure;
  const std::string said = CaptureStderr([&] {
    try {
      Interact(player, song, facts);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  std::fputs(said.c_str(), stderr);
  if (failure) std::rethrow_exception(failure);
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
  if (devices.empty()) throw AudioFailure("no audio output device");
  for (const OutputDevice& device : devices) {
    std::printf("%d%s %s (%s, %.0f Hz)\n", device.index, device.isDefault ? "*" : ":",
                Visible(device.name).c_str(), Visible(device.api).c_str(), device.defaultRate);
  }
}

void Play(const PlayOptions& options) {
  const bool interactive = OnTerminal();
  SilentSong song;
  FillSong(song, options.song);
  const unsigned long long total = interactive && !LengthGiven(options.length)
                                       ? LivePlayer::kEndless
                                       : RenderSamples(song, options.length);
  if (options.start) song.SeekExact(static_cast<unsigned long>(options.start));
  const SongFacts facts = FactsOf(song);

  const AudioSystem system;
  AudioOutput output(system, options.device, options.rate);
  std::string failure;
  {
    LivePlayer player(song, output, options.rate, total);
    if (interactive) {
      InteractQuietly(player, song, facts);
    } else {
      WaitForTheEnd(player);
    }
    player.Quit();
    failure = player.Failed();
  }
  if (!failure.empty()) throw AudioFailure(failure);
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
