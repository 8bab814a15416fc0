#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "files.h"

// A folder of its own for each test, with an input in it, open, and the
// path of an output that is not there yet.
class FilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test =
        ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("platform_") + test->test_suite_name() + "_" +
            test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    put("in", "the input");
    out_ = path("out");
    in_ = std::make_unique<InputFile>();
    ASSERT_TRUE(in_->open(path("in").c_str(), out_.c_str()));
  }
  void TearDown() override {
    in_.reset();  // Windows removes no file that is open
    std::filesystem::remove_all(dir_);
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  void put(const char* name, const std::string& text) {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  std::string text(const char* name) const {
    std::ifstream file(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  std::filesystem::path dir_;
  std::string out_;
  std::unique_ptr<InputFile> in_;
};
