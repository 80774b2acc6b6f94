// The length of a render or a play, the rates and pans they share, and how
// the tool prints a number.
#include "tool.h"

#include <algorithm>
#include <cstdio>

#include "failures.h"
#include "files.h"
#include "playtrack.h"
#include "visible.h"

namespace tool {

namespace {

constexpr double kFallbackSeconds = 10.0;  // length when one pass lasts 0 ticks
constexpr unsigned long kMinBlock = 1024;  // fewest samples per Play call

// Adding a half before the cast cuts off the fraction rounds to the nearest sample. Callers pass
// seconds of 0 or more, since a negative value has no unsigned result.
unsigned long long SecondsToSamples(double seconds) {
  return static_cast<unsigned long long>(seconds * kSampleRate + 0.5);
}

}  // namespace

// Integer arithmetic throughout, so long counts lose no precision as they would in a double. The
// added half divisor turns the division's rounding down into rounding to the nearest: 100 samples
// at 48000 Hz are 108.84 frames, and this gives 109, not 108.
unsigned long long FramesAtRate(unsigned long long samples, int rate) {
  using Wide = unsigned __int128;  // samples × rate passes 64 bits for the longest renders
  const Wide half = static_cast<Wide>(kSampleRate) / 2;
  return static_cast<unsigned long long>((static_cast<Wide>(samples) * rate + half) /
                                         static_cast<Wide>(kSampleRate));
}

std::vector<float> OutputShape::SlotPans() const {
  std::vector<float> slots(kelvor::kChannelSlots, 0.0f);
  // Slots beyond the given pans keep 0, the centre; pans beyond the slots are dropped.
  std::copy_n(pans.begin(), std::min<size_t>(pans.size(), slots.size()), slots.begin());
  return slots;
}

void SayUnplacedPans(const std::string& song, int channels, const OutputShape& shape) {
  const size_t placed = static_cast<size_t>(std::max(channels, 0));
  // Returning here also keeps the iterator below within the vector.
  if (shape.pans.size() <= placed) return;
  const auto unplaced = shape.pans.begin() + static_cast<std::ptrdiff_t>(placed);
  if (std::all_of(unplaced, shape.pans.end(), [](float pan) { return pan == 0.0f; })) return;
  std::string values;
  // Once one unplaced pan is off centre, the centred ones are listed too, so the values match the
  // channel range in the message.
  for (auto pan = unplaced; pan != shape.pans.end(); ++pan) {
    char value[16];
    std::snprintf(value, sizeof value, "%g", static_cast<double>(*pan));
    values += (values.empty() ? "" : ", ") + std::string(value);
  }
  // Channels are counted from 1 in the message: one channel and four pans give first 2 and last 4,
  // "channels 2 to 4".
  const size_t first = placed + 1, last = shape.pans.size();
  const bool one = first == last;
  const std::string which = one ? "channel " + std::to_string(first)
                                : "channels " + std::to_string(first) +
                                      (last == first + 1 ? " and " : " to ") + std::to_string(last);
  const std::string has = channels == 1 ? "1 channel" : std::to_string(placed) + " channels";
  const std::string name = song.empty() ? "the built-in song" : SongName(song);
  std::fprintf(stderr, "kelvor: %s has %s: the --pan %s for %s (%s) %s nothing\n",
               Visible(name).c_str(), has.c_str(), one ? "value" : "values", which.c_str(),
               values.c_str(), one ? "places" : "place");
}

double TicksToSeconds(const Song& song, unsigned long long ticks) {
  return static_cast<double>(ticks) * song.spspal / kSampleRate;
}

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// The library's reason speaks to programs, which can seek in steps; the
// tool's user can only pick another tick, so the line names the last one.
void RefuseFarStart(const Song& song, long long start) {
  if (start <= 0 || kelvor::ExactSeekProblem(song, static_cast<uint32_t>(start)).empty()) return;
  const double hours = TicksToSeconds(song, static_cast<unsigned long long>(start)) / 3600;
  // Rounded down, so the tick named still lies within the hour: 158760000 samples at 735 a tick
  // give tick 216000. The max keeps a tick of 0 samples from dividing by zero.
  const unsigned long long lastTick =
      static_cast<unsigned long long>(kSampleRate) * 3600 / std::max<unsigned long>(song.spspal, 1);
  char into[32];
  std::snprintf(into, sizeof into, "%.1f", hours);
  throw UsageError("--start " + std::to_string(start) + ": tick " + std::to_string(start) + " is " +
                   into + " hours into the song; --start goes at most an hour in (tick " +
                   std::to_string(lastTick) + " at this song's " + std::to_string(song.spspal) +
                   " samples a tick)");
}

// Seconds win over ticks, and ticks over loops. A 0 counts as given and yields 0 samples; only
// negative values fall through.
unsigned long long RenderSamples(Song& song, const Length& length) {
  if (length.seconds >= 0) return SecondsToSamples(length.seconds);
  if (length.ticks >= 0) return static_cast<unsigned long long>(length.ticks) * song.spspal;
  const unsigned long long pass = song.PassTicks() * song.spspal;
  const unsigned long long loops = length.loops >= 0 ? length.loops : 1;
  // The fallback stands in for one pass, so it is multiplied too: 3 loops of an empty pass last 30
  // seconds.
  return loops * (pass ? pass : SecondsToSamples(kFallbackSeconds));
}

// Rounds the minimum up to whole ticks: 735 samples a tick give 2 ticks, 1470 samples, while a
// tick of 2000 is a block by itself. A tick of 0 samples counts as 1, which gives 1024.
unsigned long BlockSamples(const Song& song) {
  const unsigned long tick = std::max<unsigned long>(song.spspal, 1);
  return tick * ((kMinBlock + tick - 1) / tick);
}

}  // namespace tool
