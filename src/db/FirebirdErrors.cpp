/*
 * Tells whether a failure is a DbError whose Firebird error code means the link to the server or
 * the database itself is gone; any other exception, or any other code, answers false.
 */
#include "db/FirebirdErrors.h"

#include <ibase.h>

#include <algorithm>

#include "db/Database.h"

namespace v5::db {

bool connectionLost(const std::exception& e) {
    const auto* error = dynamic_cast<const DbError*>(&e);
    if (!error) return false;
    static constexpr long kLost[] = {isc_network_error,      isc_net_read_err, isc_net_write_err, isc_conn_lost,
                                     isc_lost_db_connection, isc_shutdown,     isc_shutinprog,    isc_att_shutdown};
    return std::find(std::begin(kLost), std::end(kLost), error->code()) != std::end(kLost);
}

}  // namespace v5::db
