#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "input_file.h"
#include "output_file.h"

// A folder of its own for each test, named uniquely so that test runs of
// several build trees can share the temporary folder, with an input in it,
// open, and the path of an output that is not there yet.
class FilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test =
        ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device random;
    do {
      dir_ = std::filesystem::temp_directory_path() /
             (std::string("platform_") + test->name() + "_" +
              std::to_string(random()));
    } while (!std::filesystem::create_directory(dir_));
    put("in", "the input");
    out_ = path("out");
    in_ = std::make_unique<InputFile>();
    ASSERT_TRUE(in_->open(path("in").c_str(), out_.c_str()));
  }
  void TearDown() override {
    in_.reset();  // Windows removes no file that is open
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  void put(const char* name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  std::string text(const char* name) const {
    std::ifstream file(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // The names in the folder, sorted: a run must leave nothing behind.
  std::string listing() const {
    std::string names;
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    for (const std::string& name : all)
      names += name + " ";
    return names;
  }

  OutputFile& opened(OutputFile& out, const std::string& path) {
    EXPECT_EQ(out.open(path.c_str(), *in_, OutputMode::kBinary),
              OpenResult::kOpened);
    return out;
  }

  std::filesystem::path dir_;
  std::string out_;
  std::unique_ptr<InputFile> in_;
};
