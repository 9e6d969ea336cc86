#pragma once
// Firebird databases that take seconds or minutes to build (a stand-in ERP, an exchange
// schema), built once and kept in a shared temporary folder for every later test and bench
// process, which copy or open the kept file. The file is named after a key made from what
// went into it and built under a lock and a temporary name, renamed when whole; files of
// other keys of the same family go a day after they were written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "db/Firebird.h"

namespace v5::test {

inline constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;

// FNV-1a of the text, going on from h: keys made of scripts and statements.
std::uint64_t fnv1a(std::string_view text, std::uint64_t h = kFnvOffset);

struct KeptDatabase {
    std::string folder;     // under the temporary folder, shared by the processes
    std::string family;     // the file name's start: "fixture", "exchange", "bench-large"
    std::uint64_t key;      // made from what went into the database
    std::string extension;  // ".gdb", ".fdb"
};

// The kept file, built first when missing: build() fills a new database that has no
// synchronous writes (a copy for tests needs no crash safety).
std::filesystem::path keptDatabase(const KeptDatabase& d, const std::function<void(db::FirebirdConnection&)>& build);

}  // namespace v5::test
