// Tests of the value stream: the zero run-length code, both forms of values,
// strings and comments, end of file, the sticky flags, memory streams, failed
// opens, and the exported main run as a program.
#include "txt.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace test_support;

// What every parameterised case begins with, and prints as: what it tests
// (printing a case's bytes would read padding).
struct NamedCase {
  const char* what;
};
std::ostream& operator<<(std::ostream& os, const NamedCase& c) {
  return os << c.what;
}

// Runs `fill` on a stream written to a temporary file and returns the bytes
// the file holds once the stream is destroyed.
class TxtWrite : public ::testing::Test {
 protected:
  Bytes Write(bool binary, bool rle, const std::function<void(txt&)>& fill) {
    EXPECT_TRUE(folder_.ok());
    std::string path = folder_.File("stream");
    {
      txt stream(path.c_str(), true);
      EXPECT_EQ(stream.InitCheck(), 0);
      stream.IsBin(binary);
      stream.IsRLE(rle);
      fill(stream);
    }
    return ReadFile(path);
  }
  std::string WriteText(const std::function<void(txt&)>& fill) {
    Bytes bytes = Write(false, false, fill);
    return std::string(bytes.begin(), bytes.end());
  }

  TempFolder folder_;
};

std::function<void(txt&)> Zeros(int count) {
  return [count](txt& s) {
    for (int i = 0; i < count; i++) s.Val(0, 1);
  };
}

// ---------------------------------------------------------------------------
// Writing in the binary form, with and without the zero run-length code.

struct BinaryWriteCase : NamedCase {
  bool rle;
  std::function<void(txt&)> fill;
  Bytes expected;
};

class BinaryWrite : public TxtWrite, public ::testing::WithParamInterface<BinaryWriteCase> {};

TEST_P(BinaryWrite, GivesTheBytes) {
  const BinaryWriteCase& c = GetParam();
  EXPECT_EQ(Write(true, c.rle, c.fill), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryWrite,
    ::testing::Values(
        // Runs: the pair 00 N stands for N + 1 zeros; one run holds 1 to 256.
        BinaryWriteCase{{"one zero, run closed by the destructor"}, true, Zeros(1), {0x00, 0x00}},
        BinaryWriteCase{{"256 zeros: one full run"}, true, Zeros(256), {0x00, 0xFF}},
        BinaryWriteCase{
            {"257 zeros: the 257th opens a run"}, true, Zeros(257), {0x00, 0xFF, 0x00, 0x00}},
        BinaryWriteCase{{"258 zeros"}, true, Zeros(258), {0x00, 0xFF, 0x00, 0x01}},
        BinaryWriteCase{{"512 zeros: two full runs"}, true, Zeros(512), {0x00, 0xFF, 0x00, 0xFF}},
        BinaryWriteCase{{"Val(0, 4) then Val(5, 1)"},
                        true,
                        [](txt& s) {
                          s.Val(0, 4);
                          s.Val(5, 1);
                        },
                        {0x00, 0x03, 0x05}},
        BinaryWriteCase{{"Val(0, 1) then String(ab): the string closes the run"},
                        true,
                        [](txt& s) {
                          s.Val(0, 1);
                          s.String("ab");
                        },
                        {0x00, 0x00, 0x61, 0x62, 0x00}},
        BinaryWriteCase{{"a string's zero byte opens no run"},
                        true,
                        [](txt& s) {
                          s.String("a");
                          s.Val(0, 1);
                        },
                        {0x61, 0x00, 0x00, 0x00}},
        BinaryWriteCase{{"zeros inside a value"},
                        true,
                        [](txt& s) { s.Val(0x01000002, 4); },
                        {0x01, 0x00, 0x01, 0x02}},
        BinaryWriteCase{{"without the code zeros are plain"}, false, Zeros(3), {0x00, 0x00, 0x00}},
        // Widths: the low bytes, most significant first.
        BinaryWriteCase{{"Val(882, 2)"}, false, [](txt& s) { s.Val(882, 2); }, {0x03, 0x72}},
        BinaryWriteCase{{"Val(882, 2) coded"}, true, [](txt& s) { s.Val(882, 2); }, {0x03, 0x72}},
        BinaryWriteCase{
            {"width 4"}, false, [](txt& s) { s.Val(0x12345678, 4); }, {0x12, 0x34, 0x56, 0x78}},
        BinaryWriteCase{{"width 3 keeps the low three bytes"},
                        false,
                        [](txt& s) { s.Val(0x12345678, 3); },
                        {0x34, 0x56, 0x78}},
        BinaryWriteCase{{"Val(-1, 1) and Val(300, 1): the low 8 bits"},
                        false,
                        [](txt& s) {
                          s.Val(-1, 1);
                          s.Val(300, 1);
                        },
                        {0xFF, 0x2C}},
        BinaryWriteCase{{"Val(-2, 2)"}, false, [](txt& s) { s.Val(-2, 2); }, {0xFF, 0xFE}},
        BinaryWriteCase{{"width 0 or less writes nothing"},
                        true,
                        [](txt& s) {
                          s.Val(7, 0);
                          s.Val(7, -1);
                        },
                        {}},
        BinaryWriteCase{{"width 5: the sign above bit 31"},
                        false,
                        [](txt& s) {
                          s.Val(-2, 5);
                          s.Val(1, 5);
                        },
                        {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x01}},
        // Comments are dropped; strings carry no newline.
        BinaryWriteCase{{"Comment writes nothing"},
                        true,
                        [](txt& s) {
                          s.Comment("// x\n");
                          s.Comment(0xAB);
                          s.Val(1, 1);
                        },
                        {0x01}},
        BinaryWriteCase{{"String writes its zero byte and no newline"},
                        false,
                        [](txt& s) { s.String("ab"); },
                        {0x61, 0x62, 0x00}},
        // AtomWrite codes whatever the form says; only the low 8 bits count.
        BinaryWriteCase{{"AtomWrite"},
                        true,
                        [](txt& s) {
                          s.AtomWrite(0x1FF);
                          s.AtomWrite(0x100);
                          s.AtomWrite(0);
                        },
                        {0xFF, 0x00, 0x01}}));

// A run open when the form switches stays open: the coder keeps its state.
TEST_F(TxtWrite, RunSurvivesAFormSwitch) {
  Bytes bytes = Write(true, true, [](txt& s) {
    s.Val(0, 1);
    s.IsBin(false);
    s.AtomWrite(0);  // coded in the text form too
    s.IsBin(true);
    s.Val(0, 1);
  });
  EXPECT_EQ(bytes, (Bytes{0x00, 0x02}));
}

// Opening for writing truncates an existing file.
TEST_F(TxtWrite, OpenForWritingTruncates) {
  std::string path = folder_.File("old");
  std::ofstream(path) << "old contents";
  { txt stream(path.c_str(), true); }
  EXPECT_TRUE(ReadFile(path).empty());
}

// ---------------------------------------------------------------------------
// Writing in the text form.

struct TextWriteCase : NamedCase {
  std::function<void(txt&)> fill;
  std::string expected;
};

class TextWrite : public TxtWrite, public ::testing::WithParamInterface<TextWriteCase> {};

TEST_P(TextWrite, GivesTheText) {
  const TextWriteCase& c = GetParam();
  EXPECT_EQ(WriteText(c.fill), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextWrite,
    ::testing::Values(TextWriteCase{{"the width is not applied"},
                                    [](txt& s) {
                                      s.Val(-1, 1);
                                      s.Val(300, 1);
                                      s.Val(70000, 2);
                                    },
                                    "-1\n300\n70000\n"},
                      TextWriteCase{{"limits"},
                                    [](txt& s) {
                                      s.Val(INT32_MIN, 4);
                                      s.Val(INT32_MAX, 0);
                                    },
                                    "-2147483648\n2147483647\n"},
                      TextWriteCase{{"comments: text as given, numbers in lowercase hex"},
                                    [](txt& s) {
                                      s.Comment("// c ");
                                      s.Comment(0);
                                      s.Comment(" ");
                                      s.Comment(0xAB);
                                      s.Comment(" ");
                                      s.Comment(-1);
                                      s.Comment("\n");
                                    },
                                    "// c 0 ab ffffffff\n"},
                      TextWriteCase{{"a string: characters, zero byte, newline"},
                                    [](txt& s) { s.String("Demo"); },
                                    std::string("Demo\0\n", 6)},
                      TextWriteCase{{"run-length code is off for values"},
                                    [](txt& s) {
                                      s.IsRLE(true);
                                      s.Val(0, 4);
                                    },
                                    "0\n"}));

// ---------------------------------------------------------------------------
// Reading values in the text form.

struct TextReadCase : NamedCase {
  std::string input;
  std::vector<int> expected;  // successive NextVal results
};

class TextRead : public ::testing::TestWithParam<TextReadCase> {};

TEST_P(TextRead, GivesTheValues) {
  const TextReadCase& c = GetParam();
  Bytes data = ToBytes(c.input);
  txt stream(data.data(), data.size());
  for (size_t i = 0; i < c.expected.size(); i++) {
    EXPECT_EQ(stream.NextVal(1), c.expected[i]) << c.what << ", read " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextRead,
    ::testing::Values(
        TextReadCase{{"comment line, empty line, blanks and a comment behind the number"},
                     "// comment\n\n  42 // x\n",
                     {42}},
        TextReadCase{{"only letters"}, "abc\n", {0}},
        TextReadCase{{"a slash ends the number"}, "7/8\n", {7}},
        TextReadCase{{"signs"}, "-17\n+5\n- 3\n", {-17, 5, 0}},
        TextReadCase{{"digits up to the first other character"}, "12abc\n 9 8\n", {12, 9}},
        TextReadCase{{"the width is not used"}, "300\n-1\n", {300, -1}},
        TextReadCase{{"int32 limits exact"}, "2147483647\n-2147483648\n", {INT32_MAX, INT32_MIN}},
        TextReadCase{{"beyond int32: the nearest limit"},
                     "2147483648\n-2147483649\n99999999999999999999999\n",
                     {INT32_MAX, INT32_MIN, INT32_MAX}},
        TextReadCase{{"CR LF is a line end"}, "\r\n5\r\n\r\n6\n", {5, 6}},
        TextReadCase{{"a carriage return alone is not"}, "\r\r\n5\n", {0, 5}},
        TextReadCase{{"white space before the number"}, "\t\v\f 6\n", {6}},
        TextReadCase{{"last line without a newline"}, "1\n12", {1, 12}},
        TextReadCase{{"a zero byte ends the line's text"},
                     std::string("4\0"
                                 "5\n6\n",
                                 6),
                     {4, 6}},
        TextReadCase{{"a line beginning with a slash is passed over"}, "/5\n/\n8\n", {8}}));

// At end of file a text read parses what `line` still holds: the last line
// read, as cut; before any line is read, the empty string.
struct TextEndCase : NamedCase {
  std::string input;
  std::vector<int> expected;
};

class TextEnd : public ::testing::TestWithParam<TextEndCase> {};

TEST_P(TextEnd, ParsesTheLastLineRead) {
  const TextEndCase& c = GetParam();
  Bytes data = ToBytes(c.input);
  txt stream(data.data(), data.size());
  for (size_t i = 0; i < c.expected.size(); i++) {
    EXPECT_EQ(stream.NextVal(1), c.expected[i]) << c.what << ", read " << i;
  }
  EXPECT_TRUE(stream.ended) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextEnd,
    ::testing::Values(
        TextEndCase{{"no line read before"}, "", {0, 0}},
        TextEndCase{{"end on the first line of the read: the number before"}, "5\n", {5, 5, 5}},
        TextEndCase{{"last line a comment: 0"}, "5\n// c\n", {5, 0, 0}},
        TextEndCase{{"last line empty: 0"}, "5\n\n", {5, 0}},
        TextEndCase{{"comment behind the last number"}, "5 // c\n", {5, 5}},
        TextEndCase{{"last line without a newline"}, "3\n4", {3, 4, 4}}));

// ---------------------------------------------------------------------------
// Reading values in the binary form.

struct BinaryReadCase : NamedCase {
  Bytes input;
  bool rle;
  std::vector<std::pair<int, int>> reads;  // {width, expected result}
};

class BinaryRead : public ::testing::TestWithParam<BinaryReadCase> {};

TEST_P(BinaryRead, GivesTheValues) {
  const BinaryReadCase& c = GetParam();
  txt stream(c.input.data(), c.input.size());
  stream.IsBin(true);
  stream.IsRLE(c.rle);
  for (size_t i = 0; i < c.reads.size(); i++) {
    EXPECT_EQ(stream.NextVal(c.reads[i].first), c.reads[i].second)
        << c.what << ", read " << i << " of width " << c.reads[i].first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryRead,
    ::testing::Values(
        BinaryReadCase{
            {"00 03 05 as Val(0, 4) and Val(5, 1)"}, {0x00, 0x03, 0x05}, true, {{4, 0}, {1, 5}}},
        BinaryReadCase{{"882"}, {0x03, 0x72}, false, {{2, 882}}},
        BinaryReadCase{{"width 1 is unsigned"}, {0xFF, 0x80}, false, {{1, 255}, {1, 128}}},
        BinaryReadCase{{"width 2 is unsigned"}, {0xFF, 0xFE}, false, {{2, 0xFFFE}}},
        BinaryReadCase{{"width 3"}, {0x12, 0x34, 0x56}, false, {{3, 0x123456}}},
        BinaryReadCase{{"width 4 is signed"},
                       {0xFF, 0xFF, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78},
                       false,
                       {{4, -2}, {4, 0x12345678}}},
        BinaryReadCase{
            {"width below 1 gives 0 and reads nothing"}, {0x05}, false, {{0, 0}, {-3, 0}, {1, 5}}},
        BinaryReadCase{{"width 5: the byte above bit 31 is dropped"},
                       {0xF0, 0x02, 0x03, 0x04, 0x05},
                       false,
                       {{5, 0x02030405}}},
        BinaryReadCase{{"wholly past the end: -1 for every width"},
                       {},
                       false,
                       {{1, -1}, {2, -1}, {3, -1}, {4, -1}}},
        BinaryReadCase{{"wholly past the end, coded"}, {}, true, {{1, -1}, {4, -1}}},
        // A partial value: each byte of -1 sets every bit from its place up,
        // so 12 34 then two missing bytes give 0x1234FFFF | 0xFFFFFF00 = -1.
        BinaryReadCase{{"partial width 4"}, {0x12, 0x34}, false, {{4, -1}}},
        BinaryReadCase{{"partial width 2"}, {0x12}, false, {{2, -1}}},
        // A 0x00 at the very end decodes as 0 with count -1; the run ends at
        // the next request, which then meets end of file.
        BinaryReadCase{{"coded 0x00 at the very end"}, {0x12, 0x00}, true, {{2, 0x1200}, {1, -1}}},
        BinaryReadCase{{"coded 0x00 at the very end, partial"}, {0x12, 0x00}, true, {{3, -1}}},
        BinaryReadCase{{"a run spans values"},
                       {0x00, 0x04, 0x07},
                       true,
                       {{2, 0}, {2, 0}, {1, 0}, {1, 7}, {1, -1}}},
        BinaryReadCase{{"without the code 00 is a plain zero"},
                       {0x00, 0x04, 0x07},
                       false,
                       {{1, 0}, {1, 4}, {1, 7}}}));

TEST(TxtFloat, BitPatternOfTheValue) {
  Bytes binary = {0x3F, 0x80, 0x00, 0x00, 0xC0, 0x49, 0x0F, 0xDB};  // 1.0f, -3.14159274f
  txt b(binary.data(), binary.size());
  b.IsBin(true);
  EXPECT_EQ(b.NextFloat(), 1.0f);
  EXPECT_EQ(b.NextFloat(), -3.14159274f);

  Bytes text = ToBytes("1065353216\n-1068953637\n");  // the same bit patterns as int32
  txt t(text.data(), text.size());
  EXPECT_EQ(t.NextFloat(), 1.0f);
  EXPECT_EQ(t.NextFloat(), -3.14159274f);
}

// ---------------------------------------------------------------------------
// The zero run-length code: the decoder undoes the coder for any mix of runs.

TEST_F(TxtWrite, RunLengthRoundTrip) {
  Bytes plain;
  for (int run : {1, 2, 3, 254, 255, 256, 257, 258, 511, 512, 513, 700}) {
    plain.insert(plain.end(), run, 0);
    plain.push_back(static_cast<uint8_t>(run % 255 + 1));
  }
  plain.insert(plain.end(), 300, 0);  // ends in a run: the destructor closes it
  Bytes coded = Write(true, true, [&](txt& s) {
    for (uint8_t b : plain) s.AtomWrite(b);
  });
  EXPECT_LT(coded.size(), plain.size() / 10);

  txt reader(coded.data(), coded.size());
  reader.IsRLE(true);
  Bytes decoded;
  for (int b = reader.AtomRead(); b >= 0; b = reader.AtomRead()) decoded.push_back(b);
  EXPECT_EQ(decoded, plain);
  EXPECT_TRUE(reader.ended);
}

TEST(TxtAtom, ReadsBytesInEitherForm) {
  Bytes data = {0x00, 0x01, 0x09, 0x00};
  txt coded(data.data(), data.size());  // text form: AtomRead ignores it
  coded.IsRLE(true);
  EXPECT_EQ(coded.AtomRead(), 0);
  EXPECT_EQ(coded.AtomRead(), 0);
  EXPECT_EQ(coded.AtomRead(), 9);
  EXPECT_EQ(coded.AtomRead(), 0);  // a 0x00 at the very end: count -1
  EXPECT_EQ(coded.readCount, -1);
  EXPECT_EQ(coded.AtomRead(), -1);

  txt plain(data.data(), data.size());
  EXPECT_EQ(plain.AtomRead(), 0);
  EXPECT_EQ(plain.AtomRead(), 1);
}

// ---------------------------------------------------------------------------
// Strings.

std::string Repeat(char c, int n) {
  return std::string(n, c);
}

struct BinaryStringCase : NamedCase {
  Bytes input;
  std::vector<const char*> expected;  // successive NextString results; null for null
};

class BinaryString : public ::testing::TestWithParam<BinaryStringCase> {};

TEST_P(BinaryString, GivesTheStrings) {
  const BinaryStringCase& c = GetParam();
  txt stream(c.input.data(), c.input.size());
  stream.IsBin(true);
  for (size_t i = 0; i < c.expected.size(); i++) {
    const char* got = stream.NextString();
    if (c.expected[i] == nullptr) {
      EXPECT_EQ(got, nullptr) << c.what << ", read " << i;
    } else {
      ASSERT_NE(got, nullptr) << c.what << ", read " << i;
      EXPECT_STREQ(got, c.expected[i]) << c.what << ", read " << i;
    }
  }
}

Bytes Strings(std::initializer_list<std::string> parts) {
  Bytes out;
  for (const std::string& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
    out.push_back(0);
  }
  return out;
}

const std::string k98 = Repeat('x', 98);
const std::string k99 = Repeat('y', 99);
const std::string k150 = Repeat('z', 150);

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryString,
    ::testing::Values(BinaryStringCase{{"a short string after a longer one"},
                                       Strings({"abcdef", "ab"}),
                                       {"abcdef", "ab", nullptr}},
                      BinaryStringCase{{"the empty string"}, Strings({"", "a"}), {"", "a"}},
                      BinaryStringCase{
                          {"98 characters whole"}, Strings({k98, "next"}), {k98.c_str(), "next"}},
                      BinaryStringCase{{"99 characters: null, consumed through the zero byte"},
                                       Strings({k99, "next"}),
                                       {nullptr, "next"}},
                      BinaryStringCase{{"150 characters: null, consumed through the zero byte"},
                                       Strings({k150, "next"}),
                                       {nullptr, "next", nullptr}},
                      BinaryStringCase{{"end of file: null"}, {}, {nullptr, nullptr}},
                      BinaryStringCase{{"ended by end of file"}, {'a', 'b'}, {"ab", nullptr}}));

// A string ends any open reader run and is read raw; what follows it is
// decoded afresh.
TEST(TxtString, BinaryStringEndsTheReaderRun) {
  Bytes data = {0x00, 0x05, 'a', 'b', 0x00, 0x00, 0x01};
  txt stream(data.data(), data.size());
  stream.IsBin(true);
  stream.IsRLE(true);
  EXPECT_EQ(stream.NextVal(1), 0);  // a run of 6, five zeros left
  ASSERT_NE(stream.NextString(), nullptr);
  EXPECT_STREQ(stream.line, "ab");
  EXPECT_EQ(stream.NextVal(2), 0);  // the run 00 01: two zeros
  EXPECT_FALSE(stream.ended);
  EXPECT_EQ(stream.NextVal(1), -1);
  EXPECT_TRUE(stream.ended);
}

struct TextStringCase : NamedCase {
  std::string input;
  std::vector<const char*> expected;
};

class TextString : public ::testing::TestWithParam<TextStringCase> {};

TEST_P(TextString, GivesTheStrings) {
  const TextStringCase& c = GetParam();
  Bytes data = ToBytes(c.input);
  txt stream(data.data(), data.size());
  for (size_t i = 0; i < c.expected.size(); i++) {
    const char* got = stream.NextString();
    if (c.expected[i] == nullptr) {
      EXPECT_EQ(got, nullptr) << c.what << ", read " << i;
    } else {
      ASSERT_NE(got, nullptr) << c.what << ", read " << i;
      EXPECT_STREQ(got, c.expected[i]) << c.what << ", read " << i;
    }
  }
}

std::string NameLine(const std::string& name) {
  return name + std::string("\0\n", 2);
}

const std::string k97 = Repeat('n', 97);

INSTANTIATE_TEST_SUITE_P(
    Cases, TextString,
    ::testing::Values(TextStringCase{{"name lines end at the zero byte"},
                                     NameLine("Demo") + NameLine("Lead"),
                                     {"Demo", "Lead", nullptr}},
                      TextStringCase{{"a line without a zero byte ends at its newline"},
                                     "plain text\nx",
                                     {"plain text", "x", nullptr}},
                      TextStringCase{{"comments are not passed over"}, "// c\n\n", {"// c", ""}},
                      TextStringCase{{"97 characters: one read"},
                                     NameLine(k97) + NameLine("b"),
                                     {k97.c_str(), "b"}},
                      // 98 characters, the zero byte and the newline: the first read takes
                      // 99 of them, the newline is left to the next.
                      TextStringCase{{"98 characters: split over two reads"},
                                     NameLine(k98) + NameLine("b"),
                                     {k98.c_str(), "", "b"}},
                      TextStringCase{{"end of file: null"}, "", {nullptr}}));

// ---------------------------------------------------------------------------
// The sticky flags.

TEST(TxtEnded, SetOnlyOnceAReadHitsEndOfFile) {
  Bytes data = {0x05, 0x06};
  txt stream(data.data(), data.size());
  stream.IsBin(true);
  EXPECT_EQ(stream.NextVal(2), 0x0506);
  EXPECT_FALSE(stream.ended);
  EXPECT_EQ(stream.NextVal(1), -1);
  EXPECT_TRUE(stream.ended);
}

TEST(TxtEnded, TextStaysClearWhileLinesRemain) {
  Bytes data = ToBytes("1\n// c\n2\n");
  txt stream(data.data(), data.size());
  EXPECT_EQ(stream.NextVal(1), 1);
  EXPECT_EQ(stream.NextVal(1), 2);
  EXPECT_FALSE(stream.ended);
  EXPECT_EQ(stream.NextString(), nullptr);
  EXPECT_TRUE(stream.ended);
}

// Comment and empty lines are passed over but counted; a line that ends the
// file without its newline still has its number, and a failed read keeps it.
TEST(TxtLineNumber, LineOnWhichEachReadBegan) {
  Bytes data = ToBytes("KLVT\n// c\n\n7\nname\n12");
  txt stream(data.data(), data.size());
  EXPECT_EQ(stream.lineNumber, 0);
  stream.IsBin(true);
  stream.NextVal(4);  // the magic, by bytes: no line read yet
  EXPECT_EQ(stream.lineNumber, 0);
  stream.IsBin(false);
  EXPECT_EQ(stream.NextVal(1), 7);
  EXPECT_EQ(stream.lineNumber, 4);
  EXPECT_STREQ(stream.NextString(), "name");
  EXPECT_EQ(stream.lineNumber, 5);
  EXPECT_EQ(stream.NextVal(1), 12);
  EXPECT_EQ(stream.lineNumber, 6);
  EXPECT_EQ(stream.NextString(), nullptr);
  EXPECT_EQ(stream.lineNumber, 6);
}

// Past 2^31 lines the count goes on (it overflowed a 32-bit counter); the
// count starts near the limit rather than after 2^31 real lines.
TEST(TxtLineNumber, CountsPastTwoToThe31) {
  Bytes data = ToBytes("// c\n\n7\n" + Repeat('x', 120) + "\n8\n");
  txt stream(data.data(), data.size());
  stream.newlines = INT32_MAX - 1;
  EXPECT_EQ(stream.NextVal(1), 7);
  EXPECT_EQ(stream.lineNumber, int64_t{INT32_MAX} + 2);
  EXPECT_EQ(stream.NextVal(1), 0);  // the long line's first 99 characters
  EXPECT_EQ(stream.longLine, int64_t{INT32_MAX} + 3);
  EXPECT_EQ(stream.NextVal(1), 0);  // and the rest of it
  EXPECT_EQ(stream.lineNumber, int64_t{INT32_MAX} + 3);
  EXPECT_EQ(stream.NextVal(1), 8);
  EXPECT_EQ(stream.lineNumber, int64_t{INT32_MAX} + 4);
}

// A last line cut off before its newline, or a binary string before its zero
// byte, reads as usual but counts as having hit the end.
TEST(TxtEnded, SetByALineOrStringCutOff) {
  Bytes text = ToBytes("1\nDem");
  txt t(text.data(), text.size());
  EXPECT_EQ(t.NextVal(1), 1);
  EXPECT_FALSE(t.ended);
  EXPECT_STREQ(t.NextString(), "Dem");
  EXPECT_TRUE(t.ended);

  Bytes binary = {'a', 0, 'D', 'e', 'm'};
  txt b(binary.data(), binary.size());
  b.IsBin(true);
  EXPECT_STREQ(b.NextString(), "a");
  EXPECT_FALSE(b.ended);
  EXPECT_STREQ(b.NextString(), "Dem");
  EXPECT_TRUE(b.ended);
}

TEST(TxtEnded, StaysSetAcrossAFormSwitch) {
  Bytes data = ToBytes("7\n");
  txt stream(data.data(), data.size());
  EXPECT_EQ(stream.NextVal(1), 7);
  EXPECT_EQ(stream.NextVal(1), 7);  // end of file: the line before
  EXPECT_TRUE(stream.ended);
  stream.IsBin(true);
  EXPECT_EQ(stream.NextVal(1), -1);
  EXPECT_TRUE(stream.ended);
}

struct LongLineCase : NamedCase {
  std::string input;
  bool asString;  // read with NextString, else with NextVal
  bool tooLong;
};

class LineTooLong : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LineTooLong, FlagsLinesThatDoNotFitOneRead) {
  const LongLineCase& c = GetParam();
  Bytes data = ToBytes(c.input);
  txt stream(data.data(), data.size());
  if (c.asString) {
    stream.NextString();
  } else {
    stream.NextVal(1);
  }
  EXPECT_EQ(stream.lineTooLong, c.tooLong) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTooLong,
    ::testing::Values(
        LongLineCase{{"98 characters and the newline"}, Repeat('1', 98) + "\n", false, false},
        LongLineCase{{"99 characters and the newline"}, Repeat('1', 99) + "\n", false, true},
        LongLineCase{{"99 characters at end of file"}, Repeat('1', 99), false, false},
        LongLineCase{
            {"long comment line before a value"}, "//" + Repeat('c', 120) + "\n5\n", false, true},
        LongLineCase{{"short lines"}, "// c\n\n5\n", false, false},
        LongLineCase{{"string of 97 characters"}, NameLine(k97), true, false},
        LongLineCase{{"string of 98 characters"}, NameLine(k98), true, true},
        LongLineCase{{"string of 150 characters"}, NameLine(k150), true, true}));

// A carriage return before a newline is part of the line end: blank lines
// are passed over, strings lose it, and it takes none of a line's 99
// characters. A carriage return anywhere else stays an ordinary character.
TEST(TxtCarriageReturn, BeforeANewlineEndsTheLine) {
  Bytes data = ToBytes("// c\r\n\r\n 7 // x\r\n\r\nname\r\n" + Repeat('1', 98) + "\r\n" +
                       "a\rb\r\n\r\r\n5\r");
  txt stream(data.data(), data.size());
  EXPECT_EQ(stream.NextVal(1), 7);
  EXPECT_EQ(stream.lineNumber, 3);
  EXPECT_STREQ(stream.NextString(), "");  // the blank line: strings pass over nothing
  EXPECT_STREQ(stream.NextString(), "name");
  EXPECT_STREQ(stream.NextString(), Repeat('1', 98).c_str());
  EXPECT_FALSE(stream.lineTooLong);
  EXPECT_STREQ(stream.NextString(), "a\rb");
  EXPECT_STREQ(stream.NextString(), "\r");
  EXPECT_EQ(stream.lineNumber, 8);
  EXPECT_FALSE(stream.ended);
  EXPECT_EQ(stream.NextVal(1), 5);  // a lone carriage return at the end stays
  EXPECT_STREQ(stream.line, "5\r");
  EXPECT_TRUE(stream.ended);
}

// 99 characters and CR LF, or a carriage return in the 99th place that no
// newline follows, do not fit.
TEST(TxtCarriageReturn, LongerLinesStillTooLong) {
  for (const std::string& line : {Repeat('1', 99) + "\r\n", Repeat('1', 98) + "\rx\n"}) {
    Bytes data = ToBytes(line + "5\n");
    txt stream(data.data(), data.size());
    stream.NextVal(1);
    EXPECT_TRUE(stream.lineTooLong);
  }
}

// The file's first bytes, read without taking them.
TEST(TxtPeek, ShowsTheFirstBytesOfAFileOrMemory) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string path = folder.File("head");
  WriteFile(path, ToBytes("abcdef\n"));
  txt fromFile(path.c_str(), false);
  Bytes memory = ToBytes("abcdef\n");
  txt fromMemory(memory.data(), memory.size());
  for (txt* stream : {&fromFile, &fromMemory}) {
    const unsigned char* head = stream->Peek(3);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::string(head, head + 3), "abc");
    EXPECT_EQ(stream->Peek(8), nullptr);
    stream->Skip(2);
    EXPECT_STREQ(stream->NextString(), "cdef");
  }
}

// After a long line each value read takes one line: the long comment's
// first 99 characters give 0, its remainder the next value, and an empty
// line 0 rather than a search on.
TEST(TxtLongLine, EachReadThenTakesOneLine) {
  Bytes data = ToBytes("//" + Repeat('c', 97) + "12\n\n5\n");  // 101 characters and newline
  txt stream(data.data(), data.size());
  EXPECT_EQ(stream.NextVal(1), 0);
  EXPECT_TRUE(stream.lineTooLong);
  EXPECT_EQ(stream.NextVal(1), 12);
  EXPECT_EQ(stream.NextVal(1), 0);
  EXPECT_EQ(stream.NextVal(1), 5);
  EXPECT_TRUE(stream.lineTooLong);  // sticky
  EXPECT_EQ(stream.longLine, 1);    // the long line's, not the last read's
  EXPECT_EQ(stream.lineNumber, 3);
}

// A device that never ends a line: the read comes back.
TEST(TxtLongLine, EndlessLineEndsTheRead) {
  txt stream("/dev/zero", false);
  ASSERT_EQ(stream.InitCheck(), 0);
  EXPECT_EQ(stream.NextVal(2), 0);
  EXPECT_TRUE(stream.lineTooLong);
}

// ---------------------------------------------------------------------------
// Memory streams.

TEST(TxtMemory, ReadsACopyAndLeavesTheCallerBytes) {
  Bytes data = {0x00, 0x02, 0x07};
  const Bytes original = data;
  txt stream(data.data(), data.size());
  std::fill(data.begin(), data.end(), 0xEE);  // the stream has its own copy
  EXPECT_EQ(stream.InitCheck(), 0);
  stream.IsBin(true);
  stream.IsRLE(true);
  EXPECT_EQ(stream.NextVal(4), 7);
  EXPECT_EQ(stream.NextVal(1), -1);

  Bytes kept = original;
  {
    txt again(kept.data(), kept.size());
    again.IsBin(true);
    again.IsRLE(true);
    again.NextVal(4);
  }
  EXPECT_EQ(kept, original);
}

TEST(TxtMemory, EmptyData) {
  txt stream(static_cast<const void*>(nullptr), 0);
  EXPECT_EQ(stream.InitCheck(), 0);
  EXPECT_EQ(stream.NextVal(1), 0);  // text: nothing read before
  EXPECT_EQ(stream.NextString(), nullptr);
  stream.IsBin(true);
  EXPECT_EQ(stream.NextVal(4), -1);
  EXPECT_EQ(stream.NextString(), nullptr);
  EXPECT_EQ(stream.AtomRead(), -1);
  EXPECT_TRUE(stream.ended);
  EXPECT_FALSE(stream.lineTooLong);
}

// A file is read a chunk at a time: values, strings, zero runs and an
// over-long line that meet a chunk's end read as they do from memory, where
// the whole input is at hand.

// What a reader sees: every result and both flags, in order.
std::vector<std::string> ReadAll(txt& s, bool binary) {
  std::vector<std::string> seen;
  s.IsBin(binary);
  s.IsRLE(binary);
  for (int i = 0; i < 100000 && !s.ended; i++) {
    if (i % 7 == 3) {
      const char* text = s.NextString();
      seen.push_back(text ? std::string("s:") + text : "null");
    } else {
      seen.push_back(std::to_string(s.NextVal(binary ? 2 : 1)));
    }
    seen.back() += s.lineTooLong ? " long" : "";
  }
  seen.push_back(s.ended ? "ended" : "not ended");
  return seen;
}

TEST(TxtFile, ReadsAcrossChunksAsMemoryDoes) {
  constexpr size_t kChunk = 4096;  // the reader's chunk
  // Text: numbered lines up to 99 characters before a chunk's end, then a
  // line of 150 characters, whose reading stops at the chunk's end and looks
  // one byte past it.
  std::string text;
  for (int i = 0; text.size() < kChunk - 120; i++) text += std::to_string(i) + " // n\n";
  text += std::string(kChunk - 99 - text.size() - 1, '/') + "\n";
  text += std::string(150, '7') + "\n";
  for (int i = 0; text.size() < 3 * kChunk; i++) text += std::to_string(i) + "\nname\n";
  // Binary: bytes and strings with zero runs, some across a chunk's end.
  Bytes binary;
  for (int i = 0; binary.size() < 3 * kChunk; i++) {
    binary.insert(binary.end(), {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i % 9)});
    if (i % 5 == 0) binary.insert(binary.end(), {'a', 'b', 0});
  }

  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  for (bool isBinary : {false, true}) {
    const Bytes data = isBinary ? binary : ToBytes(text);
    const std::string path = folder.File("stream");
    WriteFile(path, data);
    txt fromFile(path.c_str(), false);
    txt fromMemory(data.data(), data.size());
    const std::vector<std::string> seen = ReadAll(fromFile, isBinary);
    EXPECT_EQ(seen, ReadAll(fromMemory, isBinary)) << (isBinary ? "binary" : "text");
    EXPECT_GT(seen.size(), 2000u);
    EXPECT_EQ(seen.back(), "ended") << (isBinary ? "binary" : "text");
    EXPECT_EQ(fromFile.lineTooLong, !isBinary);
  }
}

// ---------------------------------------------------------------------------
// A stream whose open failed: the message, status -1, and every operation a
// harmless no-op.

TEST(TxtFailedOpen, MissingFileForReading) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  std::string path = folder.File("missing");
  ::testing::internal::CaptureStderr();
  txt stream(path.c_str(), false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), path + ": no such file\n");
  EXPECT_EQ(stream.InitCheck(), -1);
  EXPECT_EQ(stream.file, nullptr);

  EXPECT_EQ(stream.NextVal(1), 0);
  EXPECT_EQ(stream.NextString(), nullptr);
  stream.IsBin(true);
  stream.IsRLE(true);
  EXPECT_EQ(stream.NextVal(1), -1);
  EXPECT_EQ(stream.NextVal(4), -1);
  EXPECT_EQ(stream.NextString(), nullptr);
  EXPECT_EQ(stream.AtomRead(), -1);
  EXPECT_TRUE(stream.ended);
}

TEST(TxtFailedOpen, UncreatableFileForWriting) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  std::string path = folder.File("no-such-folder/out");
  ::testing::internal::CaptureStderr();
  {
    txt stream(path.c_str(), true);
    EXPECT_EQ(stream.InitCheck(), -1);
    stream.Comment("// c\n");
    stream.Comment(5);
    stream.Val(3, 1);
    stream.String("name");
    stream.IsBin(true);
    stream.IsRLE(true);
    stream.Val(0, 4);  // leaves a run open for the destructor
    stream.AtomWrite(0);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), path + ": no such file\n");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// ---------------------------------------------------------------------------
// cuttok.

struct CutCase {
  const char* buffer;
  const char* set;
  const char* expected;
};

class Cuttok : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cuttok, CutsAtTheFirstCharacterOfTheSet) {
  const CutCase& c = GetParam();
  char buffer[32];
  std::strcpy(buffer, c.buffer);
  txt::cuttok(buffer, c.set);
  EXPECT_STREQ(buffer, c.expected) << c.buffer;
  size_t kept = std::strlen(c.expected);
  if (kept < std::strlen(c.buffer)) {
    EXPECT_STREQ(buffer + kept + 1, c.buffer + kept + 1) << "only one character is replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Cuttok,
                         ::testing::Values(CutCase{"12 // c\n", "/\n", "12 "},
                                           CutCase{"12\n/", "/\n", "12"},
                                           CutCase{"abc", "/\n", "abc"}, CutCase{"", "/\n", ""},
                                           CutCase{"a/b/c", "/", "a"},
                                           CutCase{"\r\n", "\n", "\r"}));

// ---------------------------------------------------------------------------
// The worked example song file: the call sequence of a save writes exactly
// the documented text and 64 bytes, and the reading sequence gets back every
// value and name from either form.

void WriteExample(txt& s) {
  s.IsRLE(true);
  if (s.binary) s.Val(('K' << 24) | ('L' << 16) | ('V' << 8) | 'D', 4);
  s.Comment("KLVT\n// KELVOR Generated\n// spspal & len\n");
  s.Val(882, 2);
  s.Comment("\n\n\n// CHANNELS -----------\n");
  s.Comment("// # of channels\n");
  s.Val(1, 1);
  s.Comment("\n// CHANNEL ---------- ");
  s.Comment(0);
  s.Comment(" --- ");
  s.Comment("Lead");
  s.Comment("\n// len\n");
  s.Val(1, 1);
  s.Comment("// part-transp\n");
  s.Val(0, 1);
  s.Val(0, 1);
  s.Comment("\n\n\n// PARTS --------------\n");
  s.Comment("// # of parts\n");
  s.Val(1, 1);
  s.Comment("\n// PART ------------- ");
  s.Comment(0);
  s.Comment(" --- ");
  s.Comment("Intro");
  s.Comment("\n// sps & len\n");
  s.Val(6, 1);
  s.Val(2, 1);
  s.Comment("// ins - eff - note\n");
  for (int v : {1, 0, 37, 0, 0, 0}) s.Val(v, 1);
  s.Comment("\n\n\n// INSTRUMENTS\n");
  s.Comment("// # of ins\n");
  s.Val(1, 1);
  s.Comment("\n// INS -------------- ");
  s.Comment(1);
  s.Comment(" --- ");
  s.Comment("Square");
  s.Comment("\n// points - fadsr time-lev\n");
  for (int v : {1, 10, 200}) s.Val(v, 1);
  s.Comment("// points - adsr time-lev\n");
  for (int v : {2, 1, 255, 20, 0}) s.Val(v, 1);
  s.Comment("// vibs, vibd, pwms, pwmd\n");
  for (int v : {0, 0, 0, 0}) s.Val(v, 1);
  s.Comment("// res\n");
  s.Val(0, 1);
  s.Comment("// sps\n");
  s.Val(1, 1);
  s.Comment("// len bit 7 means loop\n");
  s.Val(0x81, 1);
  s.Comment("// track mask - note\n");
  s.Val(2, 1);
  s.Val(0, 1);
  s.Comment("\n\n\n// breakpoints, PAL - command\n");
  s.Val(1, 1);
  s.Val(100, 4);
  s.Val(1, 4);
  for (const char* name : {"Demo", "Lead", "Intro", "Square"}) s.String(name);
}

// The example's files as the tests keep them under tests/data.
std::string ExampleText() {
  const Bytes bytes = ReadFile(DataFile("demo.klt"));
  return std::string(bytes.begin(), bytes.end());
}

const Bytes kExampleBinary = ReadFile(DataFile("demo.klv"));

// The values of the example in file order, with their widths.
const std::vector<std::pair<int, int>> kExampleValues = {
    {2, 882}, {1, 1},  {1, 1},   {1, 0},  {1, 0}, {1, 1}, {1, 6},   {1, 2},  {1, 1},
    {1, 0},   {1, 37}, {1, 0},   {1, 0},  {1, 0}, {1, 1}, {1, 1},   {1, 10}, {1, 200},
    {1, 2},   {1, 1},  {1, 255}, {1, 20}, {1, 0}, {1, 0}, {1, 0},   {1, 0},  {1, 0},
    {1, 0},   {1, 1},  {1, 129}, {1, 2},  {1, 0}, {1, 1}, {4, 100}, {4, 1}};

TEST_F(TxtWrite, ExampleBinaryForm) {
  ASSERT_EQ(kExampleBinary.size(), 64u);
  EXPECT_EQ(Write(true, true, WriteExample), kExampleBinary);
}

TEST_F(TxtWrite, ExampleTextForm) {
  EXPECT_EQ(WriteText(WriteExample), ExampleText());
}

// Reads as the song loader does: the first four bytes in the binary form,
// then the text form unless they are the binary magic.
void CheckExampleRead(const Bytes& data, bool expectBinary) {
  txt s(data.data(), data.size());
  s.IsBin(true);
  s.IsRLE(true);
  int magic = s.NextVal(4);
  EXPECT_EQ(magic, expectBinary ? 0x4B4C5644 : 0x4B4C5654);  // "KLVD" or "KLVT"
  if (magic != 0x4B4C5644) s.IsBin(false);
  for (size_t i = 0; i < kExampleValues.size(); i++) {
    EXPECT_EQ(s.NextVal(kExampleValues[i].first), kExampleValues[i].second) << "value " << i;
  }
  for (const char* name : {"Demo", "Lead", "Intro", "Square"}) {
    const char* got = s.NextString();
    ASSERT_NE(got, nullptr) << name;
    EXPECT_STREQ(got, name);
  }
  EXPECT_FALSE(s.ended);
  EXPECT_FALSE(s.lineTooLong);
  EXPECT_EQ(s.NextString(), nullptr);
  EXPECT_TRUE(s.ended);
}

TEST(TxtExample, ReadsTheBinaryForm) {
  CheckExampleRead(kExampleBinary, true);
}

TEST(TxtExample, ReadsTheTextForm) {
  CheckExampleRead(ToBytes(ExampleText()), false);
}

// A file cut anywhere is seen as ended by the time its last name is read.
TEST(TxtExample, TruncatedFileIsSeenAsEnded) {
  for (bool binary : {true, false}) {
    Bytes full = binary ? kExampleBinary : ToBytes(ExampleText());
    for (size_t cut = 4; cut < full.size(); cut += binary ? 1 : 7) {
      Bytes data(full.begin(), full.begin() + cut);
      txt s(data.data(), data.size());
      s.IsBin(true);
      s.IsRLE(true);
      if (s.NextVal(4) != 0x4B4C5644) s.IsBin(false);
      for (const auto& v : kExampleValues) s.NextVal(v.first);
      for (int i = 0; i < 4; i++) s.NextString();
      EXPECT_TRUE(s.ended) << (binary ? "binary" : "text") << " cut at " << cut;
    }
  }
}

// ---------------------------------------------------------------------------
// The exported main, run as a program from a temporary folder: it writes
// "testfil" there, holding a run of 256 zeros and a run of 2.

TEST(ExportedMain, WritesTestfil) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  std::string command = "cd '" + folder.path() + "' && '" KELVOR_RUN_MAIN "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(folder.File("testfil")), (Bytes{0x00, 0xFF, 0x00, 0x01}));
}

}  // namespace
