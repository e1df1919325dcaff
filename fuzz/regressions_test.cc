// Every kept input (the seeds in corpus/<target>/ and the crash inputs in
// regressions/<target>/) through its target's entry point, in every build.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = ZORVA_FUZZ_DIR;
constexpr const char* kKept[] = {"corpus", "regressions"};

struct Input {
  std::string target;
  fs::path file;
};

std::vector<Input> KeptInputs() {
  std::vector<Input> inputs;
  for (const char* kept : kKept) {
    // The error_code overload gives an empty iteration when a folder cannot be opened, so a
    // missing corpus or regressions folder adds no inputs instead of throwing while the tests are
    // being registered.
    std::error_code error;
    for (const auto& dir : fs::directory_iterator(kFuzzDir / kept, error)) {
      if (!dir.is_directory()) continue;
      for (const auto& file : fs::directory_iterator(dir.path())) {
        if (file.is_regular_file()) inputs.push_back({dir.path().filename().string(), file.path()});
      }
    }
  }
  // Directory iteration has no specified order; sorting by path keeps the order of the cases the
  // same between runs.
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.file < b.file; });
  return inputs;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pointer leads into the static table behind Targets(), so it stays valid. Null means a folder
// has no target of its name.
const Target* FindTarget(std::string_view name) {
  for (const Target& target : Targets()) {
    if (target.name == name) return &target;
  }
  return nullptr;
}

class KeptInput : public testing::TestWithParam<Input> {};

TEST_P(KeptInput, HoldsItsTargetsProperties) {
  const Input& input = GetParam();
  const Target* target = FindTarget(input.target);
  ASSERT_NE(target, nullptr) << "no fuzz target named " << input.target << " for " << input.file;
  const util::Status status = target->entry(ReadFile(input.file));
  EXPECT_TRUE(status) << input.file << ": " << status.error().message;
}

// gtest names: <corpus|regressions>_<target>_<file>, letters and digits only.
std::string CaseName(const testing::TestParamInfo<Input>& info) {
  // The path ends in kind, target and file, so two steps up reach the kind: corpus/url/a-1 becomes
  // corpus_url_a_1. Files of one folder must differ in more than punctuation, since gtest refuses
  // duplicate names.
  std::string name = info.param.file.parent_path().parent_path().filename().string() + "_" + info.param.target +
                     "_" + info.param.file.filename().string();
  // The cast matters: isalnum is undefined for the negative values a plain char can hold.
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// The folders are read at run time, so a newly kept file becomes a case without recompiling.
INSTANTIATE_TEST_SUITE_P(Fuzz, KeptInput, testing::ValuesIn(KeptInputs()), CaseName);

TEST(KeptInputs, EveryTargetHasSeeds) {
  std::set<std::string> seeded;
  for (const Input& input : KeptInputs()) {
    // Crash inputs under regressions do not count as seeds.
    if (input.file.parent_path().parent_path().filename() == "corpus") seeded.insert(input.target);
  }
  for (const Target& target : Targets()) {
    EXPECT_TRUE(seeded.contains(std::string(target.name))) << "no seeds in corpus/" << target.name;
  }
}

}  // namespace
}  // namespace fuzz
