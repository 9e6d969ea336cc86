/*
 * Builds count queries and finds catalogue entries by name. A Selection keeps one flag per
 * catalogue entry, matched by position, and holds a pointer to that catalogue, so it only fits the
 * catalogue it was made from, and that catalogue must outlive it.
 */
#include "loaders/DataSet.h"

#include <stdexcept>

#include "session/TextCase.h"

namespace v5::loaders {

// Example: "SELECT A FROM T ORDER BY A" gives "SELECT COUNT(*) FROM (SELECT A FROM T) CUENTA". The
// last ORDER BY is kept when a closing parenthesis follows it anywhere.
std::string countSql(const std::string& source) {
    std::string query = source;
    // The order of the rows changes nothing of their number and costs a sort.
    if (auto at = query.rfind(" ORDER BY "); at != std::string::npos && query.find(')', at) == std::string::npos)
        query.resize(at);
    return "SELECT COUNT(*) FROM (" + query + ") CUENTA";
}

const DataSet* findDataSet(const Catalogue& catalogue, const std::string& name) {
    for (const auto& d : catalogue)
        if (session::equalsIgnoreCase(d.name, name)) return &d;
    return nullptr;
}

// Every flag starts with the same value, one per catalogue entry.
Selection::Selection(const Catalogue& catalogue, bool on) : catalogue_(&catalogue), on_(catalogue.size(), on) {}

bool Selection::has(const std::string& name) const {
    for (std::size_t i = 0; i < catalogue_->size(); ++i)
        if ((*catalogue_)[i].name == name) return on_[i];
    return false;
}

Selection& Selection::set(const std::string& name, bool on) {
    for (std::size_t i = 0; i < catalogue_->size(); ++i) {
        if (session::equalsIgnoreCase((*catalogue_)[i].name, name)) {
            on_[i] = on;
            return *this;
        }
    }
    throw std::invalid_argument("no data set named " + name);
}

Selection& Selection::setAll(bool on) {
    on_.assign(on_.size(), on);
    return *this;
}

}  // namespace v5::loaders
