// Fuzz target: arbitrary bytes as a song file in either form. A song that
// loads is rendered a few ticks with an odd buffer size, seeked to a place
// taken from the data, rendered again, then saved in both forms; what it saves
// must not change by rendering, and must obey the round-trip law.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_util.h"
#include "kelvor.h"

namespace {

// Renders until `ticks` ticks have begun, at most `cap` samples, in calls of
// `chunk` samples; every other call also takes the channels' own samples.
void Render(Song& song, size_t chunk, unsigned ticks, size_t cap, bool stems) {
  std::vector<float> mix(chunk);
  std::vector<std::vector<float>> own(kelvor::kChannelSlots, std::vector<float>(chunk));
  float* channelBuffers[kelvor::kChannelSlots] = {own[0].data(), nullptr, own[2].data(),
                                                  own[3].data()};
  const unsigned long start = song.GetPos();
  bool withStems = stems;
  for (size_t done = 0; done < cap && song.GetPos() - start < ticks; done += chunk) {
    if (withStems) {
      song.Play(mix.data(), chunk, channelBuffers);
    } else {
      song.Play(mix.data(), chunk);
    }
    withStems = !withStems;
    for (float sample : mix) FUZZ_CHECK(sample >= -1.0f && sample <= 1.0f);  // NaN fails too
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietSong song;
  if (song.LoadMemory(data, size) != 0) return 0;

  const uint64_t h = fuzz::Hash(data, size);
  const std::string binary = fuzz::SaveBytes(song, true, "song.klv");
  const std::string text = fuzz::SaveBytes(song, false, "song.klt");

  // Odd sizes from 1 to 1023 samples put tick starts anywhere in a buffer.
  const size_t chunk = 1 + 2 * (h % 512);
  Render(song, chunk, 4, 16384, (h >> 9) & 1);
  // Small positions land inside the first loops, large ones test the wrap.
  const uint32_t target = static_cast<uint32_t>(h >> 32);
  song.SetPos((h >> 10) & 1 ? target : target % 4096);
  FUZZ_CHECK(song.GetPos() == ((h >> 10) & 1 ? target : target % 4096));
  Render(song, chunk, 3, 16384, !((h >> 9) & 1));

  // Rendering and seeking read the records and change none of them.
  FUZZ_CHECK(fuzz::SaveBytes(song, true, "song.klv") == binary);
  FUZZ_CHECK(fuzz::SaveBytes(song, false, "song.klt") == text);
  FUZZ_CHECK(fuzz::CheckRoundTrip(song));
  return 0;
}
