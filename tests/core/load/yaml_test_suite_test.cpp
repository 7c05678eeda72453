// Every case of the YAML test suite: valid ones load with load_all (streams of comments alone to no document),
// error ones fail with Parse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "load/load.hpp"

namespace velmo::load {
namespace {

namespace fs = std::filesystem;

struct SuiteCase {
  std::string name;  // folder below the suite, e.g. "2G84/01"
  std::string text;
  bool is_error;
  bool no_document;  // its in.json holds no value: the stream holds only comments and white space
};

std::vector<SuiteCase> suite_cases() {
  std::vector<SuiteCase> cases;
  const fs::path root = fs::path(VELMO_SHARED_DIR) / "yaml-test-suite";
  if (!fs::is_directory(root)) return cases;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() != "in.yaml") continue;
    const fs::path folder = entry.path().parent_path();
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    bool no_document = false;
    if (std::ifstream json(folder / "in.json", std::ios::binary); json) {
      std::ostringstream content;
      content << json.rdbuf();
      no_document = content.str().find_first_not_of(" \t\r\n") == std::string::npos;
    }
    cases.push_back({fs::relative(folder, root).string(), text.str(), fs::exists(folder / "error"), no_document});
  }
  return cases;
}

TEST(YamlTestSuite, ValidCasesLoadAndErrorCasesFailToParse) {
  const std::vector<SuiteCase> cases = suite_cases();
  ASSERT_GT(cases.size(), 300u) << "the YAML test suite is missing from " << VELMO_SHARED_DIR;
  std::size_t errors = 0;
  std::size_t no_documents = 0;
  for (const SuiteCase& c : cases) {
    const LoadAllResult result = load_all(c.text, LoadOptions{});
    const LoadError* error = std::get_if<LoadError>(&result);
    if (c.is_error) {
      ++errors;
      EXPECT_TRUE(error != nullptr && error->kind == LoadError::Kind::Parse)
          << c.name << ": an error case " << (error ? "failed with another error: " + error->text : "loaded");
    } else if (c.name == "X38W") {
      // `{ &a [a, &b b]: *b, *a : [c, *b, d]}`: the alias key repeats the first key, so the load refuses it
      // unless duplicates are allowed.
      EXPECT_TRUE(error != nullptr && error->kind == LoadError::Kind::DuplicateKey) << c.name;
      LoadOptions allowing;
      allowing.allow_duplicate_keys = true;
      EXPECT_FALSE(std::holds_alternative<LoadError>(load_all(c.text, allowing))) << c.name;
    } else {
      EXPECT_EQ(error, nullptr) << c.name << ": " << error->text;
      if (c.no_document) {
        ++no_documents;
        EXPECT_TRUE(error == nullptr && std::get<std::vector<Node>>(result).empty()) << c.name;
      }
    }
  }
  EXPECT_GT(errors, 50u);
  EXPECT_GE(no_documents, 4u);  // 8G76, 98YD, HWV9, QT73
}

}  // namespace
}  // namespace velmo::load
