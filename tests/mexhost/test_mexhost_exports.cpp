// Every plug-in file of the build exports exactly mexFunction and mexVersion,
// both under the symbol version MEX, and nothing else: read from the dynamic
// symbol table with readelf.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> plugin_files() {
  std::vector<std::string> files;
  std::stringstream folders(PLUGIN_FOLDERS);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".mexglx" || ext == ".mex")) files.push_back(e.path().string());
    }
  }
  return files;
}

// Defined dynamic symbols as readelf names them ("name@@VERSION"), without
// the entries that only mark a version definition.
std::set<std::string> defined_exports(const std::string& file, std::string* error) {
  std::set<std::string> names;
  std::string command = "readelf --dyn-syms -W '" + file + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *error = "cannot run readelf";
    return names;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    if (!(fields >> num >> value >> size >> type >> bind >> vis >> ndx >> name)) continue;
    if (num.empty() || num.back() != ':' || ndx == "UND" || ndx == "Ndx") continue;
    if (ndx == "ABS" && type == "OBJECT" && size == "0" && name.find('@') == std::string::npos) {
      continue;  // version definition marker of older linkers
    }
    names.insert(name);
  }
  if (pclose(pipe) != 0) *error = "readelf failed on " + file;
  return names;
}

TEST(PluginExports, OnlyTheTwoEntryPointsUnderVersionMex) {
  std::vector<std::string> files = plugin_files();
  bool probe_seen = false;
  for (const std::string& f : files) probe_seen = probe_seen || f == PROBE_PLUGIN;
  ASSERT_TRUE(probe_seen) << "the probe plug-in " << PROBE_PLUGIN << " was not built";

  const std::set<std::string> expected{"mexFunction@@MEX", "mexVersion@@MEX"};
  for (const std::string& f : files) {
    std::string error;
    std::set<std::string> exports = defined_exports(f, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(exports, expected) << f;
  }
}

}  // namespace
