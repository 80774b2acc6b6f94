// The records' fingerprint against the song file's field table: every
// instrument setting and envelope length that the table lists changes it, so
// an edit of any of them drops the exact seek's checkpoints.
#include "fingerprint.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "kelvor.h"
#include "songfields.h"

namespace {

// Each entry's byte of instrument 1 changed and put back, one at a time.
template <typename Entry, size_t kCount>
void ExpectEachEditSeen(Song& song, const Entry (&fields)[kCount], uint8_t Ins::*Entry::*member,
                        const char* what) {
  const uint64_t before = kelvor::RecordsFingerprint(song);
  Ins& lead = song.ins[1];
  for (const auto& entry : fields) {
    uint8_t& byte = lead.*(entry.*member);
    const uint8_t kept = byte;
    byte = static_cast<uint8_t>(kept ^ 0x01);
    EXPECT_NE(kelvor::RecordsFingerprint(song), before) << what << " " << entry.name;
    byte = kept;
    EXPECT_EQ(kelvor::RecordsFingerprint(song), before) << what << " " << entry.name;
  }
}

TEST(Fingerprint, EveryInstrumentSettingAndEnvelopeLengthCounts) {
  Song song;
  song.AllocDefSong();
  ASSERT_GE(song.InsCount(), 2);
  ExpectEachEditSeen(song, kelvor::kInsSettings, &kelvor::ByteField<Ins>::field, "setting");
  ExpectEachEditSeen(song, kelvor::kInsEnvelopes, &kelvor::EnvelopeField::length, "length of");
}

}  // namespace
