/*
 * Builds one private copy of the demo ERP per test and lists it in the administration database,
 * undoing both when the object dies. templateFile keys a kept template database on the three SQL
 * scripts and the running test program, building it only when that key is new. The constructor
 * copies the template into its TempDir, widens the file's permissions, drops listings left by runs
 * whose file is gone, then lists the copy under a per-process name and grants SYSDBA level 9 on
 * it. The destructor removes the listing before dropping the database.
 */
#include "DemoErp.h"

#include <unistd.h>

#include "KeptDatabase.h"
#include "SqlScript.h"
#include "StandinData.h"
#include "TestFiles.h"

namespace v5::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAdministrador = "localhost:C:\\Kelmora5SQL\\Administrador\\ADMINISTRACIONK5.GDB";
constexpr const char* kListingPrefix = "Pruebas iGes ";

// Built once per build of the test program (the generator is linked into it) and of the
// scripts, then copied.
fs::path templateFile() {
    // The key chains fnv1a over each script in turn, so changing any of them, or their order,
    // gives a new template.
    std::uint64_t key = fnv1a(readFile(ERP_SQL_DIR "/erp-schema.sql"));
    key = fnv1a(readFile(ERP_SQL_DIR "/erp-procedures.sql"), key);
    key = fnv1a(readFile(IGESPC_FIXTURES "/erp-extra.sql"), key);
    // The program's write time and size join the key because the data generator is linked in: a
    // rebuilt program yields a fresh template even with unchanged scripts.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    key = fnv1a(
        std::to_string(fs::last_write_time(exe).time_since_epoch().count()) + std::to_string(fs::file_size(exe)), key);
    return keptDatabase({.folder = "v5-erp-templates", .family = "iges-demo", .key = key, .extension = ".gdb"},
                        [](db::FirebirdConnection& conn) {
                            erp::runSqlFile(conn, ERP_SQL_DIR "/erp-schema.sql");
                            erp::runSqlFile(conn, ERP_SQL_DIR "/erp-procedures.sql");
                            erp::GenerateOptions o;
                            o.size = *erp::standinSize("demo");
                            // A fixed reference day keeps the generated data the same from build
                            // to build, which the fixtures' dates rely on.
                            o.today = db::Timestamp{2024, 6, 15};
                            erp::generateStandinData(conn, o);
                            erp::runSqlFile(conn, IGESPC_FIXTURES "/erp-extra.sql");
                        });
}

void inAdministrador(const std::function<void(db::Transaction&)>& f) {
    auto admin = db::FirebirdConnection::attach(sysdba(kAdministrador));
    auto tx = admin->begin();
    f(*tx);
    tx->commit();
}

}  // namespace

// The process id in the name keeps test programs running at the same time from sharing one
// listing.
DemoErp::DemoErp() : file_(dir_ / "erp.gdb"), name_(kListingPrefix + std::to_string(::getpid())) {
    fs::copy_file(templateFile(), file_);
    // the server, running as its own user, writes the copy
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    inAdministrador([&](db::Transaction& tx) {
        // What a test that was killed left listed.
        for (const auto& r :
             tx.query("SELECT IDBASESDEDATOS, RUTA FROM BASESDEDATOS WHERE NOMBRE STARTING WITH ?", {kListingPrefix}))
            if (!fs::exists(r[1].asText())) {
                // Access rows naming the listing are deleted before the listing itself.
                tx.execute("DELETE FROM USUARIOSACCESO WHERE BASEDEDATOS = ?", {r[0]});
                tx.execute("DELETE FROM BASESDEDATOS WHERE IDBASESDEDATOS = ?", {r[0]});
            }
        // RETURNING hands back the new id, kept in listing_ so the destructor removes exactly this
        // listing.
        listing_ = tx.scalar("INSERT INTO BASESDEDATOS (NOMBRE, RUTA) VALUES (?, ?) RETURNING IDBASESDEDATOS",
                             {name_, file_.string()})
                       .asInt();
        tx.execute(
            "INSERT INTO USUARIOSACCESO (BASEDEDATOS, USUARIO, NIVELACCESO) "
            "SELECT ?, IDUSUARIOS, 9 FROM USUARIOS WHERE NOMBRE = 'SYSDBA'",
            {listing_});
    });
}

DemoErp::~DemoErp() {
    // Each cleanup step catches everything on its own, so a failed unlisting still lets the drop
    // run and the destructor never throws.
    try {
        inAdministrador([&](db::Transaction& tx) {
            tx.execute("DELETE FROM USUARIOSACCESO WHERE BASEDEDATOS = ?", {listing_});
            tx.execute("DELETE FROM BASESDEDATOS WHERE IDBASESDEDATOS = ?", {listing_});
        });
    } catch (...) {}
    try {
        db::FirebirdConnection::attach(sysdba(dsn()))->dropDatabase();
    } catch (...) {}
}

}  // namespace v5::test
