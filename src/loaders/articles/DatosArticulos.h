#pragma once
// The article loader: the article families and the articles marked for the tablets, then
// the general tariffs by quantity band, into either exchange engine; and, on Firebird, the
// refresh of one article that a tablet asks for. One algorithm; TDatosArticulos and
// TDatosArticulosSQLite differ only by their policy.

#include <string>

#include "loaders/DataSet.h"
#include "loaders/EnginePolicy.h"
#include "loaders/LoaderContext.h"
#include "ports/ProgressOutput.h"

namespace v5::loaders {

// The rows of the article loader's differences between the two engines.
struct ArticlesPolicy {
    db::Engine engine;
    bool secondSearchWithoutBlanks;   // families and articles are looked up again without blanks
    bool articleRuleIgnoresBlanks;    // the article comparison looks past the blanks of strings
    bool showsFamiliesTargetFailure;  // a family table that cannot be read is shown and the load goes on
    const char* familyProgressGap;    // between the family's name and its row number
    bool tariffCountIsProcessed;      // the tariff counter shows the rows processed, else the rows written
    bool fullUpdateMarksChanges;      // a full update switches MarcarCambiosSN on

    const EnginePolicy& exchange() const { return EnginePolicy::of(engine); }

    static const ArticlesPolicy& firebird();
    static const ArticlesPolicy& sqlite();
    static const ArticlesPolicy& of(db::Engine engine);
};

// What the refresh of one article did.
struct ArticleRefresh {
    bool ok = false;     // committed: the article is as the ERP sends it, or gone with it
    bool found = false;  // the ERP still sends the code
    MergeResult merge;   // the article's row
    std::string error;   // why it was not refreshed
};

class ArticleLoader {
public:
    ArticleLoader(LoaderContext& ctx, const ArticlesPolicy& policy) : ctx_(ctx), policy_(policy) {}
    virtual ~ArticleLoader() = default;

    // The data sets of the article load, in load order: families, articles, tariffs.
    static const Catalogue& catalogue();

    // Loads the switched-on data sets into the exchange database at RutaBDAgente. Each table
    // is committed when it is done; the ERP connection's and the source queries' failures
    // reach the caller, with the table under way rolled back.
    void CargarArticulos(const std::string& RutaBDAgente, bool ArticulosSN, bool FamiliasSN, bool TarifasArticulosSN,
                         ports::ProgressOutput& progreso);
    // The same, by catalogue selection, with what each data set did.
    LoadResults cargar(const std::string& RutaBDAgente, Selection on, ports::ProgressOutput& progreso);

    // The single tables, into the exchange database already open.
    MergeResult CargarFAMILIASARTICULOS(ports::ProgressOutput& progreso);
    // The general tariffs (CLIENTE_ID = 0), one exchange row per tariff, article and band.
    MergeResult Cargar_TARIFASARTICULOS(ports::ProgressOutput& progreso);

    const ArticlesPolicy& policy() const { return policy_; }

protected:
    // Deletes the article and its promotion lines and writes it again as the ERP sends it,
    // in one transaction: a failure leaves everything as it was.
    ArticleRefresh actualizar(const std::string& RutaBDAgente, const std::string& Codigo,
                              ports::ProgressOutput& progreso);

private:
    MergeResult cargarArticulos(ports::ProgressOutput& progreso);
    // The general tariffs' "Reg. Act." count.
    std::size_t tariffCount(const MergeResult& r) const;
    void asegurarServidor();
    static const DataSet& dataSet(const std::string& name);

    LoaderContext& ctx_;
    const ArticlesPolicy& policy_;
};

class TDatosArticulos : public ArticleLoader {
public:
    explicit TDatosArticulos(LoaderContext& ctx) : ArticleLoader(ctx, ArticlesPolicy::firebird()) {}

    using ArticleLoader::actualizar;
    // True unless the refresh failed, in which case nothing changed.
    bool ActualizarArticulo(const std::string& RutaBDAgente, const std::string& Codigo,
                            ports::ProgressOutput& progreso) {
        return actualizar(RutaBDAgente, Codigo, progreso).ok;
    }
};

class TDatosArticulosSQLite : public ArticleLoader {
public:
    explicit TDatosArticulosSQLite(LoaderContext& ctx) : ArticleLoader(ctx, ArticlesPolicy::sqlite()) {}
};

}  // namespace v5::loaders
