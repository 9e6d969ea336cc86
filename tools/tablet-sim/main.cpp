// vendalta5-tablet-sim: plays a Vendalta tablet against an agent's exchange database.

#include <iostream>

#include "TabletSim.h"

int main(int argc, char** argv) {
    return v5::tabletsim::runCommand(argc, argv, std::cout, std::cerr);
}
