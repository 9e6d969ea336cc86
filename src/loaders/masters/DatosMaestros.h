#pragma once
// The master data loader: companies, pre-sale agents, the agent's pre-sale routes,
// warehouses, tariff headers and document series, into either exchange engine. One
// algorithm; TDatosMaestros and TDatosMaestrosSQLite differ only by their policy.

#include <functional>
#include <optional>
#include <string>

#include "db/Value.h"
#include "loaders/DataSet.h"
#include "loaders/EnginePolicy.h"
#include "loaders/LoaderContext.h"
#include "loaders/sales/DatosVentas.h"
#include "ports/ProgressOutput.h"

namespace v5::loaders {

// The rows of the masters' differences between the two engines.
struct MastersPolicy {
    db::Engine engine;
    bool warehouseTruckColumn;         // ALMACEN_REPARTO_CAMION is copied too
    bool remembersConfiguracion;       // keeps values for CONFIGURACION, written after a full update
    bool showsCompaniesSourceFailure;  // a failure reading the ERP companies is shown and the load goes on
    bool fullUpdateMarksChanges;       // a full update switches MarcarCambiosSN on
    // The agents' target filter. The ERP's TIPOAGENTE is fixed-length text, so the copies
    // end in blanks: Firebird compares such text without them, SQLite must be told to.
    const char* agentsTargetFilter;

    const EnginePolicy& exchange() const { return EnginePolicy::of(engine); }

    static const MastersPolicy& firebird();
    static const MastersPolicy& sqlite();
    static const MastersPolicy& of(db::Engine engine);
};

// What the SQLite loader remembers during a load for the tablet's CONFIGURACION row; a
// group that was never remembered is not written.
struct ValoresConfiguracion {
    struct Empresa {
        db::Value Empresa_ID, Codigo_Empresa, Nombre_Empresa;
        db::Value MonedaEmpresa_ID, Codigo_MonedaEmpresa, Nombre_MonedaEmpresa;
        db::Value Divisa_ID, Codigo_Divisa, Nombre_Divisa;
    };
    struct Agente {
        db::Value Agente_ID, Codigo_Agente, Nombre_Agente;
    };
    struct Almacen {
        db::Value Almacen_ID, Codigo_Almacen, Nombre_Almacen;
    };
    std::optional<Empresa> empresa;
    std::optional<Agente> agente;
    std::optional<Almacen> almacen;
};

class MasterDataLoader {
public:
    MasterDataLoader(LoaderContext& ctx, const MastersPolicy& policy, SalesLoader& ventas);
    virtual ~MasterDataLoader() = default;

    // The data sets of the master load, in load order (the document series last).
    static const Catalogue& catalogue();

    // Loads the selected data sets of the agent record positioned in the context into the
    // exchange database at RutaBDAgente, with what each data set did. The ERP connection's,
    // the source queries' and the final commit's failures reach the caller, with nothing saved.
    LoadResults Cargar_Datos_Maestros(const std::string& RutaBDAgente, Selection on, ports::ProgressOutput& progreso);
    // The tariff headers, copying only the differing columns; no progress text.
    MergeResult CargarTARIFAS();

    // This computer's address for the tablets.
    static std::string ObtenerIPLocal();
    // Where GrabarCONFIGURACION takes the address from (tests put a fixed one).
    void setHostAddressSource(std::function<std::string()> source) { hostAddress_ = std::move(source); }

    const MastersPolicy& policy() const { return policy_; }

protected:
    // The CONFIGURACION row of the SQLite file: updated in place, or appended when empty.
    void GrabarCONFIGURACION();

    ValoresConfiguracion valores_;
    std::function<std::string()> hostAddress_ = &MasterDataLoader::ObtenerIPLocal;

private:
    MergeResult cargarEmpresas(ports::ProgressOutput& progreso);
    MergeResult cargarAgentes(ports::ProgressOutput& progreso);
    MergeResult cargarRutas(ports::ProgressOutput& progreso);
    MergeResult cargarAlmacenes(ports::ProgressOutput& progreso);
    static const ChangeTest& changesOf(const std::string& name);
    const char* almacenesServidor() const;  // the warehouses' ERP query of this engine
    // The read's figures and watermark kept with the merge's result.
    MergeResult kept(const SourceRead& source, MergeResult r);

    LoaderContext& ctx_;
    const MastersPolicy& policy_;
    SalesLoader& ventas_;
};

class TDatosMaestros : public MasterDataLoader {
public:
    TDatosMaestros(LoaderContext& ctx, TDatosVentas& ventas)
        : MasterDataLoader(ctx, MastersPolicy::firebird(), ventas) {}
};

class TDatosMaestrosSQLite : public MasterDataLoader {
public:
    TDatosMaestrosSQLite(LoaderContext& ctx, TDatosVentasSQLite& ventas)
        : MasterDataLoader(ctx, MastersPolicy::sqlite(), ventas) {}

    using MasterDataLoader::GrabarCONFIGURACION;
    const ValoresConfiguracion& valores() const { return valores_; }
};

}  // namespace v5::loaders
