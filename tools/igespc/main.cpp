// igespc-standin /SYNCI /INC=n /NBI
//
// Behaves as the other product's PC program does for the server: it synchronises tablet n,
// writing what that tablet recorded into the ERP's staging tables, and answers with an
// exit code (0, 2, 3: go on with the next tablet; anything else: no more tablets).
//
// Its settings are read from iGesPC.conf beside the program (as it was started, links
// not followed, so that a test links it into a folder of its own), or from $IGESPC_CONF:
//   erp=localhost:/path/erp.fdb   the ERP written into
//   user=SYSDBA                   its user; the password from $ISC_PASSWORD
//   fixtures=/folder              tableta-N.sql: the rows tablet N recorded (INSERT statements)
//   exit.N=code                   tablet N's answer; without it 0 when tableta-N.sql exists, else 1
//   exit=code                     the answer of every tablet without an exit.N
//   delay-ms=0                    how long a synchronisation takes
//   write=1                       0: write nothing
//   launches=/file                each run appends its tablet number there

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "SqlScript.h"
#include "db/Firebird.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> readConf(const fs::path& file) {
    std::map<std::string, std::string> conf;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos) conf[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return conf;
}

std::string get(const std::map<std::string, std::string>& c, const std::string& key, const std::string& def = "") {
    auto it = c.find(key);
    return it == c.end() ? def : it->second;
}

}  // namespace

int main(int argc, char** argv) {
    int tablet = 0;
    bool synci = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "/SYNCI") synci = true;
        if (a.rfind("/INC=", 0) == 0) tablet = std::atoi(a.c_str() + 5);
    }
    if (!synci || tablet <= 0) {
        std::cerr << "uso: iGesPC /SYNCI /INC=n /NBI\n";
        return 4;
    }
    const char* confEnv = std::getenv("IGESPC_CONF");
    const fs::path conf = confEnv ? fs::path(confEnv) : fs::absolute(fs::path(argv[0])).parent_path() / "iGesPC.conf";
    const auto c = readConf(conf);

    if (const auto launches = get(c, "launches"); !launches.empty())
        std::ofstream(launches, std::ios::app) << tablet << "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(get(c, "delay-ms", "0").c_str())));

    const fs::path fixture = fs::path(get(c, "fixtures", ".")) / ("tableta-" + std::to_string(tablet) + ".sql");
    const bool known = fs::exists(fixture);
    const int code = std::atoi(get(c, "exit." + std::to_string(tablet), get(c, "exit", known ? "0" : "1")).c_str());
    if (known && get(c, "write", "1") != "0" && !get(c, "erp").empty()) {
        try {
            const char* pw = std::getenv("ISC_PASSWORD");
            auto erp = v5::db::FirebirdConnection::attach({get(c, "erp"), get(c, "user", "SYSDBA"), pw ? pw : "", ""});
            std::ifstream in(fixture);
            std::stringstream script;
            script << in.rdbuf();
            v5::erp::runSqlScript(*erp, script.str());
        } catch (const std::exception& e) {
            std::cerr << "iGesPC: tableta " << tablet << ": " << e.what() << "\n";
            return 5;
        }
    }
    return code;
}
