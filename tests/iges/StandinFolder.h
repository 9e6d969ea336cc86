#pragma once
// The stand-in PC program linked into a folder of its own as iGesPC, with its settings
// beside it: an empty fixtures folder unless the settings name another, and each run
// recorded in a file of the folder.

#include <filesystem>
#include <fstream>
#include <string>

#include "TestEnv.h"

namespace v5::test {

class StandinFolder {
public:
    // conf: further settings lines; a key given again wins over the defaults.
    explicit StandinFolder(const std::string& conf) {
        std::filesystem::create_symlink(IGESPC_STANDIN, program());
        std::ofstream(dir_ / "iGesPC.conf")
            << "fixtures=" << dir_.path().string() << "\nlaunches=" << launchesFile().string() << "\n"
            << conf;
    }
    std::filesystem::path program() const { return dir_ / "iGesPC"; }
    std::filesystem::path launchesFile() const { return dir_ / "launches"; }
    int launches() const {
        std::ifstream in(launchesFile());
        int n = 0;
        std::string line;
        while (std::getline(in, line)) ++n;
        return n;
    }

private:
    TempDir dir_;
};

}  // namespace v5::test
