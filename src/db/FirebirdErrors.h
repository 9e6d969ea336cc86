#pragma once
// Which Firebird failures mean that the attachment they ran on is gone for good: the link
// to the server lost, the database shut down under it. Such an attachment answers nothing
// more, also once the database is back, so its owner opens a new one.

#include <exception>

namespace v5::db {

bool connectionLost(const std::exception& e);

}  // namespace v5::db
