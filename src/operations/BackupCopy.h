#pragma once
// The backup copy of an exchange database that a full update makes first
// (`CrearCopiaSeguridad`): beside the file, named after the moment (backupName), an older copy
// of that name replaced. The Firebird file stays open on the server, so it is copied under
// the server's physical-backup lock (ALTER DATABASE BEGIN/END BACKUP) and the copy is then
// fixed up (nbackup -F) so that it opens as a database of its own; the SQLite file is copied
// with SQLite's online backup. The copy is ours alone until it is whole, then takes the
// source's mode and group (the SQLite file holds the tablet's password).

#include <string>

#include "db/Database.h"

namespace v5::operations {

class Server;

// Makes the copy of the agent's database at `path` and returns its name; throws with the
// reason when it could not be made (no half copy is left).
std::string CrearCopiaSeguridad(Server& server, db::Engine engine, const std::string& path);

}  // namespace v5::operations
