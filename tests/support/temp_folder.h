// temp_folder.h: a folder of its own under /tmp for the files one test
// writes (never a fixed path that another build could share), removed with
// the files named through it when the test ends.
#ifndef DUNVEL_TEST_TEMP_FOLDER_H
#define DUNVEL_TEST_TEMP_FOLDER_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

class TempFolder {
 public:
  explicit TempFolder(const std::string &prefix = "dunvel-test") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    path_ = mkdtemp(&pattern[0]) ? pattern : "";
  }
  ~TempFolder() {
    for (const std::string &f : files_) std::remove(f.c_str());
    rmdir(path_.c_str());
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &path() const { return path_; }
  // The path of a file in the folder, removed with it.
  std::string file(const std::string &name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

#endif  // DUNVEL_TEST_TEMP_FOLDER_H
