// The song file's table of instrument settings against what people read:
// a setting added to the table and not to the guide, the Python stubs or the
// Python guide fails here.
#include "songfields.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// The file with every run of white space as one space, so that a phrase
// matches whatever way its paragraph is wrapped.
std::string Flattened(const std::string& path) {
  std::ifstream in(std::string(KELVOR_TEST_DATA) + "/../../" + path);
  EXPECT_TRUE(in) << path;
  std::string text, flat;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank) {
      flat += c;
    } else if (!flat.empty() && flat.back() != ' ') {
      flat += ' ';
    }
  }
  return flat;
}

TEST(SongFields, EveryInstrumentSettingIsDocumented) {
  std::string inFileOrder;
  for (const auto& setting : kelvor::kInsSettings) {
    if (!inFileOrder.empty()) inFileOrder += ", ";
    inFileOrder += std::string("`") + setting.name + "`";
  }
  EXPECT_NE(Flattened("docs/guide.md").find("its points), " + inFileOrder), std::string::npos)
      << "the guide's order of the values does not list " << inFileOrder;

  // The stubs' class Instrument, and the Python guide's list of its attributes.
  const std::string stubs = Flattened("python/kelvor/_kelvor.pyi");
  const size_t stubStart = stubs.find("class Instrument:");
  ASSERT_NE(stubStart, std::string::npos);
  const std::string stub = stubs.substr(stubStart, stubs.find("class ", stubStart + 1) - stubStart);
  const std::string pythonGuide = Flattened("docs/python.md");
  const size_t listStart = pythonGuide.find("`Instrument`: `name`");
  ASSERT_NE(listStart, std::string::npos);
  const std::string list =
      pythonGuide.substr(listStart, pythonGuide.find(" - ", listStart) - listStart);
  for (const auto& setting : kelvor::kInsSettings) {
    const std::string name = setting.name;
    EXPECT_NE(stub.find(" " + name + ": int "), std::string::npos) << name << " in the stubs";
    EXPECT_NE(list.find("`" + name + "`"), std::string::npos) << name << " in docs/python.md";
  }
}

}  // namespace
