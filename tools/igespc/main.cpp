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
//   fresh=N                       each run of a tablet that answers 0, 2 or 3 also stages N fresh
//                                 rows of fresh-template= (fixtures/fresh.sql), ids from counter=
//                                 (fresh-counter beside the settings), marked mark= + "-tablet-id"
//                                 (mark default "iGes"), each mark appended to staged=/file

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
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

// The next `count` ids of the counter file, taken under a lock (runs may overlap).
long long takeIds(const fs::path& file, int count) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + file.string());
    ::flock(fd, LOCK_EX);
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    const long long last = n > 0 ? std::atoll(text) : 900000;
    const std::string next = std::to_string(last + count) + "\n";
    const bool written = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, next.data(), next.size(), 0) == ssize_t(next.size());
    ::close(fd);  // the lock goes with it
    if (!written) throw std::runtime_error("cannot write " + file.string());
    return last + 1;
}

std::string replaced(std::string text, const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
            text.replace(at, name.size(), value);
    return text;
}

// fresh=N: N rows of the template under fresh ids, each mark listed in staged=.
void stageFresh(v5::db::FirebirdConnection& erp, const std::map<std::string, std::string>& c, const fs::path& conf,
                int tablet) {
    const int count = std::atoi(get(c, "fresh", "0").c_str());
    if (count <= 0) return;
    std::ifstream in(get(c, "fresh-template", (fs::path(get(c, "fixtures", ".")) / "fresh.sql").string()));
    std::stringstream templ;
    templ << in.rdbuf();
    const long long first = takeIds(get(c, "counter", (conf.parent_path() / "fresh-counter").string()), count);
    std::ofstream staged;
    if (const auto list = get(c, "staged"); !list.empty()) staged.open(list, std::ios::app);
    for (long long id = first; id < first + count; ++id) {
        const std::string mark = get(c, "mark", "iGes") + "-" + std::to_string(tablet) + "-" + std::to_string(id);
        v5::erp::runSqlScript(
            erp, replaced(templ.str(),
                          {{"${ID}", std::to_string(id)}, {"${TABLET}", std::to_string(tablet)}, {"${MARK}", mark}}));
        if (staged.is_open()) staged << mark << std::endl;
    }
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
    const bool goesOn = code == 0 || code == 2 || code == 3;
    const bool fresh = goesOn && std::atoi(get(c, "fresh", "0").c_str()) > 0;
    if ((known || fresh) && get(c, "write", "1") != "0" && !get(c, "erp").empty()) {
        try {
            const char* pw = std::getenv("ISC_PASSWORD");
            auto erp = v5::db::FirebirdConnection::attach({get(c, "erp"), get(c, "user", "SYSDBA"), pw ? pw : "", ""});
            if (known) {
                std::ifstream in(fixture);
                std::stringstream script;
                script << in.rdbuf();
                v5::erp::runSqlScript(*erp, script.str());
            }
            if (fresh) stageFresh(*erp, c, conf, tablet);
        } catch (const std::exception& e) {
            std::cerr << "iGesPC: tableta " << tablet << ": " << e.what() << "\n";
            return 5;
        }
    }
    return code;
}
