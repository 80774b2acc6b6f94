// The check command: reads a text-form song value by value, in the order the
// library's loader does, through the library's own value stream, and lists
// with file line numbers what that lenient reader takes other than as written
// and what the song cannot play as written.
#include "check.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "failures.h"
#include "files.h"
#include "shown.h"
#include "songfields.h"
#include "songfile.h"
#include "txt.h"
#include "visible.h"

namespace tool {

namespace {

constexpr int kMostInstruments = 254;  // the count in the file, instrument 0 aside
const std::string kLongLine = "longer than the " + std::to_string(txt::kLineChars) +
                              " characters a line may hold: the file cannot load";

struct Finding {
  int64_t line;
  std::string text;
};

// A value read, kept for checks that need the counts read after it.
struct Reference {
  int64_t line;
  int value;
  std::string where;  // "part 03 row 1F"
};

std::string Trimmed(const char* text) {
  std::string token(text);
  while (!token.empty() && txt::IsBlank(token.back())) token.pop_back();
  size_t first = 0;
  while (first < token.size() && txt::IsBlank(token[first])) ++first;
  return token.substr(first);
}

// The value stream with what it reads leniently noted. Once the loader would
// stop (the file ends, a line is too long), nothing more is read.
class CheckedReader {
 public:
  explicit CheckedReader(txt& in) : in(in) {}

  // The next value of a field `bits` wide (8, 16 or 32), as the loader reads it.
  int Value(int bits, const std::string& field) {
    if (stopped) return 0;
    const int64_t linesBefore = in.lineNumber;
    const int value = in.NextVal(bits / 8);
    if (in.lineTooLong) return Stop(in.longLine, kLongLine);
    // No new line, or only comments and blanks up to the end: the value is missing.
    const std::string token = Trimmed(in.line);
    if (in.lineNumber == linesBefore || token.empty()) {
      return Stop(in.lineNumber, "the file ends before " + field + ": it cannot load");
    }
    NoteLeniency(token, value, bits, field);
    return value;
  }

  // The next name; the loader keeps a default for one the file lacks.
  void Name(const std::string& whose) {
    if (stopped) return;
    const char* text = in.NextString();
    if (in.lineTooLong) Stop(in.longLine, kLongLine);
    if (!text && !in.ended) Stop(in.lineNumber, whose + " name too long: the file cannot load");
  }

  int64_t Line() const { return in.lineNumber; }
  bool Stopped() const { return stopped; }
  int Stop(int64_t line, const std::string& text) {
    Note(line, text);
    stopped = true;
    return 0;
  }
  void Note(int64_t line, const std::string& text) { findings.push_back({line, text}); }

  std::vector<Finding> findings;

 private:
  // "12abc" reads as 12, "abc" as 0, 999 in a byte as 231.
  void NoteLeniency(const std::string& token, int value, int bits, const std::string& field) {
    size_t digits = token[0] == '+' || token[0] == '-' ? 1 : 0;
    const size_t start = digits;
    while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') ++digits;
    const int64_t line = in.lineNumber;
    if (digits == start) {
      return Note(line, field + ": \"" + token + "\" is not a number (reads as 0)");
    }
    if (digits < token.size()) {
      return Note(line, field + ": \"" + token + "\" reads as " + std::to_string(value));
    }
    // Bytes and spspal keep their low bits of the signed or unsigned number;
    // ticks and commands are signed 32-bit, and the reader saturates there.
    const long long most = bits == 32 ? 0x7FFFFFFFll : (1ll << bits) - 1;
    const long long least = bits == 32 ? -0x80000000ll : -(1ll << (bits - 1));
    long long written = 0;
    for (size_t k = start; k < digits && written <= most + 1; ++k) {
      written = written * 10 + (token[k] - '0');
    }
    if (token[0] == '-') written = -written;
    if (written > most || written < least) {
      const long long kept = bits == 32 ? value : static_cast<long long>(value & most);
      Note(line, field + ": " + token + " does not fit " + std::to_string(bits) +
                     " bits (reads as " + std::to_string(kept) + ")");
    }
  }

  txt& in;
  bool stopped = false;
};

// A record's byte fields, read as the loader reads them into `record`;
// `after` sees each field once it is read.
template <typename Record, size_t N, typename After>
void CheckFields(CheckedReader& in, const kelvor::ByteField<Record> (&fields)[N],
                 const std::string& whose, Record& record, After after) {
  for (const kelvor::ByteField<Record>& field : fields) {
    record.*field.field = static_cast<uint8_t>(in.Value(8, whose + " " + field.name));
    after(field.field);
  }
}

template <typename Record, size_t N>
void CheckFields(CheckedReader& in, const kelvor::ByteField<Record> (&fields)[N],
                 const std::string& whose, Record& record) {
  CheckFields(in, fields, whose, record, [](uint8_t Record::*) {});
}

// One entry of a table, its bytes in memory order, with the line each was on.
struct CheckedEntry {
  uint8_t bytes[kelvor::kMostEntryBytes] = {};
  int64_t lines[kelvor::kMostEntryBytes] = {};
};

// Entry `e` of a table, as the loader reads it. Envelope points count from
// 1, as the editor shows them; other entries are indices.
CheckedEntry CheckEntry(CheckedReader& in, const kelvor::EntryLayout& layout,
                        const std::string& whose, int e) {
  const std::string number =
      &layout == &kelvor::kPointLayout ? std::to_string(e + 1) : kelvor::ShownIndex(e);
  const std::string entry = whose + " " + layout.entry + " " + number + " ";
  CheckedEntry read;
  for (int b = 0; b < layout.size; ++b) {
    const kelvor::EntryByte& byte = layout.bytes[b];
    read.bytes[byte.offset] = static_cast<uint8_t>(in.Value(8, entry + byte.name));
    read.lines[byte.offset] = in.Line();
  }
  return read;
}

// An order list, a part, an instrument, the breakpoints: in the file's order.
void CheckChannel(CheckedReader& in, int c, std::vector<Reference>& parts) {
  const std::string channel = kelvor::ShownChannel(c);
  Channel fields{};
  CheckFields(in, kelvor::kChannelFields, channel, fields);
  if (!in.Stopped() && fields.len == 0) {
    in.Stop(in.Line(), channel + " has an order list of length 0: the file cannot load");
  }
  for (int e = 0; e < fields.len && !in.Stopped(); ++e) {
    const CheckedEntry entry = CheckEntry(in, kelvor::kOrderLayout, channel, e);
    parts.push_back({entry.lines[0], entry.bytes[0], channel + " entry " + kelvor::ShownIndex(e)});
  }
}

void CheckPart(CheckedReader& in, int p, std::vector<Reference>& instruments) {
  const std::string part = "part " + kelvor::ShownIndex(p);
  Part fields{};
  CheckFields(in, kelvor::kPartFields, part, fields, [&](uint8_t Part::*field) {
    if (in.Stopped()) return;
    if (field == &Part::sps && fields.sps == 0) {
      in.Note(in.Line(), part + " has rows of 0 ticks (sps 0)");
    }
    if (field == &Part::len && fields.len == 0) in.Note(in.Line(), part + " has length 0: no rows");
  });
  for (int r = 0; r < fields.len && !in.Stopped(); ++r) {
    const CheckedEntry row = CheckEntry(in, kelvor::kRowLayout, part, r);
    if (row.bytes[1]) {
      instruments.push_back({row.lines[1], row.bytes[1], part + " row " + kelvor::ShownIndex(r)});
    }
  }
}

void CheckEnvelope(CheckedReader& in, const std::string& envelope) {
  const int points = in.Value(8, envelope + " points") & 0xFF;
  if (!in.Stopped() && points > kelvor::kEnvelopePoints) {
    in.Stop(in.Line(), envelope + ": more than " + std::to_string(kelvor::kEnvelopePoints) +
                           " points: the file cannot load");
  }
  for (int k = 0; k < points && !in.Stopped(); ++k) {
    CheckEntry(in, kelvor::kPointLayout, envelope, k);
  }
}

void CheckIns(CheckedReader& in, int i) {
  const std::string ins = "instrument " + kelvor::ShownIndex(i);
  for (const kelvor::EnvelopeField& envelope : kelvor::kInsEnvelopes) {
    CheckEnvelope(in, ins + " " + envelope.name);
  }
  Ins fields{};
  CheckFields(in, kelvor::kInsSettings, ins, fields);
  const int steps = fields.len & KELVOR_STEPS_MASK;
  for (int s = 0; s < steps && !in.Stopped(); ++s) CheckEntry(in, kelvor::kStepLayout, ins, s);
}

// References past the last record, once the counts are known.
void CheckReferences(CheckedReader& in, const std::vector<Reference>& references, int count,
                     const char* what) {
  for (const Reference& reference : references) {
    if (reference.value < count) continue;
    in.Note(reference.line, reference.where + " names " + what + " " +
                                kelvor::ShownIndex(reference.value) + ", past the last (" +
                                (count ? kelvor::ShownIndex(count - 1) : std::string("none")) +
                                ")");
  }
}

std::vector<Finding> CheckText(txt& in) {
  CheckedReader reader(in);
  reader.Value(16, "spspal");
  const int channels = reader.Value(8, "channel count") & 0xFF;
  if (!reader.Stopped() && channels > kelvor::kChannelSlots) {
    reader.Stop(reader.Line(), "more than " + std::to_string(kelvor::kChannelSlots) +
                                   " channels: the file cannot load");
  }
  std::vector<Reference> parts, instruments;
  for (int c = 0; c < channels && !reader.Stopped(); ++c) CheckChannel(reader, c, parts);
  const int partCount = reader.Value(8, "part count") & 0xFF;
  for (int p = 0; p < partCount && !reader.Stopped(); ++p) CheckPart(reader, p, instruments);
  const int insCount = reader.Value(8, "instrument count") & 0xFF;
  if (!reader.Stopped() && insCount > kMostInstruments) {
    reader.Note(reader.Line(), "instrument count " + std::to_string(insCount) + ": at most " +
                                   std::to_string(kMostInstruments));
  }
  for (int i = 1; i <= insCount && !reader.Stopped(); ++i) CheckIns(reader, i);
  const int breakPoints = reader.Value(8, "breakpoint count") & 0xFF;
  for (int b = 0; b < breakPoints && !reader.Stopped(); ++b) {
    for (const kelvor::WordField& field : kelvor::kBreakPointFields) {
      reader.Value(32, "breakpoint " + std::to_string(b) + " " + field.name);
    }
  }
  reader.Name("the song's");
  for (int c = 0; c < channels; ++c) reader.Name(kelvor::ShownChannel(c));
  for (int p = 0; p < partCount; ++p) reader.Name("part " + kelvor::ShownIndex(p));
  for (int i = 1; i <= insCount; ++i) reader.Name("instrument " + kelvor::ShownIndex(i));
  if (!reader.Stopped()) {
    CheckReferences(reader, parts, partCount, "part");
    CheckReferences(reader, instruments, insCount + 1, "instrument");
  }
  return reader.findings;
}

}  // namespace

int RunCheck(const CheckOptions& options) {
  const std::string& path = options.song;
  const std::string bytes = ReadSongFile(path);
  const std::string name = SongName(path);
  if (IsBinarySong(bytes)) {
    throw Failure(name, "is in the binary form; check reads the text form (kelvor convert)",
                  kExitUsage);
  }
  txt in(static_cast<const void*>(bytes.data()), bytes.size());
  SkipByteOrderMark(in);
  in.IsBin(true);
  in.IsRLE(true);
  const int magic = in.NextVal(4);
  in.IsBin(false);  // the text from the fifth byte on, as the loader reads it
  std::vector<Finding> findings = CheckText(in);
  if (magic != kTextMagic) findings.insert(findings.begin(), {1, "does not begin with KLVT"});
  for (const Finding& finding : findings) {
    std::printf("%s:%lld: %s\n", Visible(name).c_str(), static_cast<long long>(finding.line),
                Visible(finding.text).c_str());
  }
  if (std::fflush(stdout) != 0) throw Failure("standard output", SystemError("cannot write"));
  return findings.empty() ? 0 : 1;
}

}  // namespace tool
