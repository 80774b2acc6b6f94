// kelvor: the command-line tool around the library. Renders songs to audio
// files, plays them on the sound device, converts song files between their
// two forms, summarises a song and writes the built-in song as a starting
// point.
//
// Diagnostics: every failure is one line on standard error, "kelvor: FILE:
// PROBLEM". The library's own line from a load comes through its log and is
// folded into that line (it names the file for some faults and not for
// others), so a failed load never prints two lines. Exit status: 0 done, 1 a song or audio
// file could not be read or written or the sound device failed, 2 a usage
// error or a refused output.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>

#include "check.h"
#include "convert.h"
#include "failures.h"
#include "formats.h"
#include "info.h"
#include "new.h"
#include "options.h"
#include "parse_failure.h"
#include "pending_file.h"
#include "play.h"
#include "render.h"
#include "visible.h"

namespace tool {
namespace {

// Help text only: the limits it mentions are enforced by the option checks and by the command
// itself, so a change there needs a change here. As an example of a pass, one order entry whose
// part has sps 6 and len 32 lasts 192 ticks, and at 882 samples a tick that is 169344 samples, or
// 3.84 seconds. A gain of -20 dB multiplies by 0.1. A pan of 0.5 gives the left side a factor of
// 0.5 and the right side 1.
const char kRenderFooter[] =
    "Length: one pass of the song unless --seconds, --ticks or --loops says otherwise. A pass "
    "is the longest channel's order list played once: each order entry lasts its part's sps x "
    "len ticks (a part number past the last part lasts 0, an empty list plays entry 00), at the "
    "song's spspal samples per tick. When a pass lasts 0 ticks, 10 seconds are rendered. "
    "--start seeks first; the length counts from there.\n\n"
    "Formats: wav (32-bit float; RF64 when it could pass 4 GiB), wav16 (16-bit PCM WAV), flac "
    "(16-bit), ogg (Ogg Vorbis), opus (Ogg Opus), mp3, raw (32-bit float samples in the "
    "machine's byte order, no header); mono unless --pan makes them stereo, at 44100 Hz unless "
    "--rate says otherwise (the song's own 44100 Hz output, converted at very high quality), "
    "and only those the installed libsndfile writes (Opus takes 8000, 12000, 16000, 24000 or "
    "48000 Hz only, and 48000 in place of 44100). Every format but raw carries the song's name "
    "as its title. Without --format the output's extension chooses, in any case: .wav, .flac, "
    ".ogg or .oga, .opus, .mp3, .raw; a name without one is float WAV, and any other extension "
    "is refused. \"-o -\" writes to standard output: raw samples, or the format --format "
    "names. A device, a FIFO or /dev/fd/N is written in place; a symbolic link is followed. No "
    "output may be the song read. Without -o the output is the song's path with the format's "
    "extension (autosong.wav for the built-in song). --stems writes channel N's share of the mix "
    "to OUT with .chN before its extension (autosong.ch1.wav for channel 1). When done, a line "
    "on standard error says what was written (path, samples and seconds) unless -q is given.\n\n"
    "Several songs: each is rendered to its own output named after it (-o is refused), in a "
    "process of its own, up to -j at a time, so that each output is what rendering that song "
    "alone gives. The exit status is the worst of theirs, and a last line names the songs "
    "that failed.\n\n"
    "Levels: --gain multiplies the mix by 10^(DB/20) and clamps it to -1..1; --fade fades it "
    "linearly to silence over the last S seconds of the render. --pan P1,P2,... places channel "
    "N from -1 (left) to 1 (right), channels not given centred: left is the sum of each "
    "channel's samples times min(1, 1 - PN), right times min(1, 1 + PN), both over the channel "
    "count, so that all pans at 0 give the mono mix on both sides. A pan for a channel the "
    "song lacks places nothing; one off centre is named on standard error.\n\n"
    "Exit status: 0 done, 1 a song could not be read or an output written, 2 a usage error or "
    "a refused output (the song read, an existing song file without --force, a format this "
    "machine cannot write).";

// Adds the command's options, which the parser writes straight into `o`, and leaves in `run` what
// to do once parsing is over. Both references are to objects that main owns; they must outlive the
// parse and the command, since the lambdas below keep referring to them.
void AddRender(CLI::App& app, RenderOptions& o, std::function<int()>& run) {
  CLI::App* render = app.add_subcommand("render", "Render a song (or the built-in song) to audio");
  render
      ->add_option("songs", o.songs,
                   "Song files in either form (- for standard input); none: the built-in song; "
                   "several: each to its own output")
      ->check(FileName("each song file's path, - for standard input, or no song for the "
                       "built-in one"));
  render->add_option("-o,--output", o.out, "Audio file to write, or - for standard output")
      ->check(FileName("the audio file's path, or - for standard output"));
  // The help phrase and the accepted names both come from the formats module, so a new format
  // needs no edit on this line. This check is on the name only; whether the installed libsndfile
  // can write it depends on the rate as well, which may not be parsed yet.
  render->add_option("-f,--format", o.format, FormatChoices())->check(OneOf(FormatNames()));
  // Length, rate and shape come from helpers that play uses too, so changing a helper changes both
  // commands. The last argument is the verb for this command.
  AddLengthOptions(*render, o.length, o.start, "Render");
  AddRateOption(*render, o.rate, "Write");
  AddShapeOptions(*render, o.shape);
  render->add_flag("--stems", o.stems, "Also write one file per channel");
  render->add_flag("--force", o.force, "Write audio over an existing song file");
  render->add_flag("--breaks", o.breaks, "Print breakpoints (tick and command) on standard error");
  render->add_flag("-q,--quiet", o.quiet, "Do not say what was written");
  // An absent option leaves the default that RenderOptions gives `jobs`; the lower bound of 1
  // keeps a count of 0 from being asked for by hand.
  render->add_option("-j,--jobs", o.jobs, "Render up to N songs at once (default: one a processor)")
      ->type_name("N")
      ->check(WholeIn(1, kMostJobs, "processes"));
  render->footer(kRenderFooter);
  // The callback runs inside app.parse, so it only stores the command. Running it there would put
  // the whole render inside main's try block for parse errors, and before the cleanup handlers are
  // installed.
  render->callback([&] { run = [&] { return RunRender(o); }; });
}

// The keys and the display are described here by hand, so a change to either in the player must be
// repeated in this text. The end of a song depends on the case: on a terminal with no length and
// no fade it plays until told otherwise, while without a terminal it plays one pass.
const char kPlayFooter[] =
    "Plays the songs one after another through the default audio output (or --device) until "
    "q, or each for --seconds, --ticks or --loops as render takes them; --start seeks first; "
    "--gain, --fade (which gives a song an end: one pass unless a length is given) and --pan "
    "as render takes them. On a terminal a display shows the file, the song's name, the time "
    "within the pass, the tick, each channel's order entry, row and level (channels 1 to 4, "
    "entries and rows in two hex digits) and, when the terminal is tall enough, each "
    "channel's rows around the one heard. Keys: ? or h lists them, space pauses and resumes, "
    "left and right arrows seek 5 seconds, Home goes back to tick 0, 1 to 4 mute and unmute a "
    "channel (it is left out of the mix; the others keep their loudness), s then 1 to 4 solos "
    "one, [ and ] jump to the previous and next order entry of the longest channel, n and p "
    "to the next and previous song, + and - change the gain by 1 dB, q or Ctrl-C quits. When "
    "standard input or output is not a terminal there are no keys and no display, and each "
    "song plays one pass unless a length is given. --rate converts the song's 44100 Hz "
    "output for a device that runs at another rate.\n\n"
    "Exit status: 0 done, 1 a song could not be read or no audio output could play, 2 a usage "
    "error.";

void AddPlay(CLI::App& app, PlayOptions& o, std::function<int()>& run) {
  CLI::App* play = app.add_subcommand("play", "Play a song (or the built-in song) on the speakers");
  // The option is kept in a variable because --list-devices names it below as one it cannot be
  // combined with.
  CLI::Option* songs =
      play->add_option("songs", o.songs,
                       "Song files in either form (- for standard input), played one after "
                       "another; none: the built-in song")
          ->check(FileName("each song file's path, - for standard input, or no song for the "
                           "built-in one"));
  AddLengthOptions(*play, o.length, o.start, "Play");
  AddRateOption(*play, o.rate, "Play at");
  AddShapeOptions(*play, o.shape);
  play->add_option("--device", o.device, "Audio output by name or number (see --list-devices)")
      ->type_name("NAME");
  play->add_flag("--list-devices", o.listDevices, "List the audio outputs (* the default)")
      ->excludes(songs);
  play->footer(kPlayFooter);
  play->callback([&] { run = [&] { return RunPlay(o); }; });
}

void AddConvert(CLI::App& app, ConvertOptions& o, std::function<int()>& run) {
  CLI::App* convert =
      app.add_subcommand("convert", "Convert a song file between its text and binary forms");
  // Positional arguments are filled in the order they are added, so `in` must stay ahead of `out`;
  // swapping the two would make the tool read its output and write over its input.
  convert->add_option("in", o.in, "Song file to read (- for standard input)")
      ->required()
      ->check(FileName("the song file's path, or - for standard input"));
  convert->add_option("out", o.out, "Song file to write (- for standard output)")
      ->required()
      ->check(FileName("the song file's path, or - for standard output"));
  CLI::Option* text = convert->add_flag("--text", o.text, "Write the text form");
  // The exclusion holds in either order on the command line, so RunConvert never sees both flags
  // set. Neither may be set, and then the form comes from the names or from the input.
  convert->add_flag("--binary", o.binary, "Write the binary form")->excludes(text);
  convert->add_flag("--force", o.force,
                    "Replace the output if it exists; write it under an audio file's name");
  // Without a flag, the output's extension is asked before the input's form: a text song converted
  // to a name ending in .klt stays text, while one written to standard output becomes binary.
  convert->footer(
      "The form written: the one --text or --binary names; else the output's extension's, .klt "
      "text and .klv binary (in any case); else the other form than the input's. Exit status: 0 "
      "done, 1 a file could not be read or written, 2 a usage error or a refused output (the "
      "input, or without --force an existing file or an audio file's name).");
  convert->callback([&] { run = [&] { return RunConvert(o); }; });
}

void AddInfo(CLI::App& app, InfoOptions& o, std::function<int()>& run) {
  CLI::App* info = app.add_subcommand("info", "Summarise a song file");
  // Required, so leaving the song out is a usage error; only render and play fall back on the
  // built-in song.
  info->add_option("song", o.song, "Song file in either form (- for standard input)")
      ->required()
      ->check(FileName("the song file's path, or - for standard input"));
  info->add_flag("--json", o.json, "Print JSON");
  // Independent of --json: with both, the same tracker lines are put into the JSON as strings.
  info->add_flag("--rows", o.rows, "List each part's rows and each order list");
  // The layouts quoted here are the ones OrderLine and RowLine build, so they must change
  // together. Entry 10 playing part 3 twelve semitones down is listed as "0A  03 -12".
  info->footer(
      "Lists the song's name and tick length, each channel's order list (part and signed "
      "transpose) with the length of one pass of it, the parts, the instruments (00 is the "
      "silent placeholder every song has) and the breakpoints. Channels are numbered from 1; "
      "parts, instruments, order entries and rows in two hexadecimal digits. The JSON keeps "
      "plain indices from 0; in it, envelope points are [time, level] pairs and steps [note, "
      "mask] pairs.\n\n"
      "--rows adds, in tracker notation, every order list as lines \"EE  PP TTT\" (entry and "
      "part in hexadecimal, transpose in signed semitones) and every part's rows as lines "
      "\"RR  NNN II EE\": row in hexadecimal; the note as name and octave (A-3 is note 105, "
      "heard at 220 Hz; --- for none); instrument and effect in hexadecimal (.. for 0). The "
      "JSON gives the same lines as \"orderLines\" of each channel and \"rowLines\" of each "
      "part.\n\n"
      "Exit status: 0 done, 1 the song could not be read, 2 a usage error.");
  info->callback([&] { run = [&] { return RunInfo(o); }; });
}

void AddNew(CLI::App& app, NewOptions& o, std::function<int()>& run) {
  // The variable cannot share the command's name, as `new` is a C++ keyword.
  CLI::App* made = app.add_subcommand("new", "Write the built-in song as a song file to edit");
  made->add_option("out", o.out, "Song file to write (- for standard output)")
      ->required()
      ->check(FileName("the song file's path, or - for standard output"));
  // There is no --text to match it, since text is what this command writes unless the flag or a
  // .klv name asks for binary.
  made->add_flag("--binary", o.binary, "Write the binary form (default: text, or binary for .klv)");
  made->add_flag("--force", o.force,
                 "Replace the output if it exists; write it under an audio file's name");
  made->footer(
      "Exit status: 0 done, 1 the file could not be written, 2 a usage error or a refused "
      "output (an existing file, or an audio file's name, without --force).");
  // As in the other commands, this only records the choice; no file is touched until main calls
  // `run`.
  made->callback([&] { run = [&] { return RunNew(o); }; });
}

void AddCheck(CLI::App& app, CheckOptions& o, std::function<int()>& run) {
  CLI::App* check = app.add_subcommand("check", "List what a text song reads leniently");
  check->add_option("song", o.song, "Song file in the text form (- for standard input)")
      ->required()
      ->check(FileName("the song file's path, or - for standard input"));
  // Values too large for their field keep only their low bits: 999 is 3 * 256 + 231, so an 8-bit
  // field reads 231. The exit status differs from the other commands': 1 means that something was
  // listed, not that a file failed, which matters to scripts that test it.
  check->footer(
      "Reads the song value by value as the library does and lists, as FILE:LINE: WHAT, each "
      "token that is not a number (read as 0), each number followed by other characters (12abc "
      "reads as 12), each value too large for its field (999 in an 8-bit field reads as 231), "
      "each row naming an instrument past the last one, each order entry naming a part past "
      "the last one, and each part or channel of length 0. Exit status: 0 when it lists "
      "nothing, 1 when it lists something, 2 for a file in the binary form.");
  check->callback([&] { run = [&] { return RunCheck(o); }; });
}

}  // namespace
}  // namespace tool

// Sets up every command, parses the arguments and then runs the one chosen. Parsing and running
// are kept apart, so usage errors end here before any song is read or any output opened.
int main(int argc, char** argv) {
  CLI::App app{"Render, play, convert and inspect chiptune song files.", "kelvor"};
  app.set_version_flag("--version", KELVOR_VERSION);
  // Exactly one command must be given. The last lines rely on this: `run` has then been set by
  // that command's callback, and the list of parsed commands has a first element.
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 done, 1 a file could not be read or written or no audio output could "
      "play, 2 a usage error or a refused output (see each command's --help).");

  // `run` and the option structs are declared ahead of the Add calls and live until main returns,
  // because the callbacks hold references to them and use them after parsing.
  std::function<int()> run;
  tool::RenderOptions render;
  tool::PlayOptions play;
  tool::ConvertOptions convert;
  tool::InfoOptions info;
  tool::NewOptions made;
  tool::CheckOptions check;
  tool::AddRender(app, render, run);
  tool::AddPlay(app, play, run);
  tool::AddConvert(app, convert, run);
  tool::AddInfo(app, info, run);
  tool::AddNew(app, made, run);
  tool::AddCheck(app, check, run);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The message is built here instead of by app.exit, which keeps it to the tool's one-line form
    // and gives the tool's own usage status in place of CLI11's error codes. It can quote what the
    // user typed, so it goes through Visible before reaching the terminal.
    std::fprintf(stderr, "kelvor: %s\n",
                 tool::Visible(tool::ParseFailureLine(app, e, argc, argv)).c_str());
    return tool::kExitUsage;
  }

  // Done after parsing, as help and usage errors have nothing to clean up, and before the command
  // runs, so that the handlers are in place when it creates its first file.
  tool::InstallCleanupHandlers();
  // The second argument names the help of the command in use, for example "kelvor info --help".
  // Its result becomes the process's exit status.
  return tool::ReportFailures(run,
                              "kelvor " + app.get_subcommands().front()->get_name() + " --help");
}
