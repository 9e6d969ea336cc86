#pragma once

#include "loaders/ErpChanges.h"

namespace v5::loaders {

// The load switches the whole program shares: the main window, the request service and the
// command line set them, every loader reads them. Both start off.
struct LoaderState {
    // What Firebird loaders write into ACTUALIZARSN: 1 when on. Nothing switches it off
    // again during the run.
    bool MarcarCambiosSN = false;
    // Full update: a loader empties its tables first and loads every data set.
    bool ActualizarTodoSN = false;
    // When a load may ask the ERP only for what changed (from the settings).
    ReadSettings lectura;
};

}  // namespace v5::loaders
