// A temporary directory removed with everything in it at the end of a test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::testing {

// Owns one directory on disk, from constructor to destructor; names passed to its methods are
// relative to it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp fills in the X's in place, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    // A file that can't be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

 private:
  std::string path_;
};

}  // namespace velmora::testing
