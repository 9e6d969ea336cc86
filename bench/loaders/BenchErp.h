#pragma once
// The bench-large stand-in ERP that the loader benchmarks read, built once from the current
// scripts and generator and kept for every later run.

#include <string>

namespace v5::bench {

// "localhost:" + the kept file.
std::string benchLargeErp();

}  // namespace v5::bench
