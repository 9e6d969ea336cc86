#pragma once
// A small ERP of three clients on pre-sale route 10 for the per-client loads, to insert into
// a scratch ERP. Client 1 has special prices for two articles (10.00 for A100 at 21 % VAT),
// conditions for two families, an active promotion with lines, one switched off and one new
// and switched off; client 2 has nothing of its own; client 3 has eight delivery notes of
// two lines each, one a day from 2024-05-01. Clients 1 and 3 have a contact each.

#include <string>
#include <vector>

namespace v5::test {

std::vector<std::string> clientErpRows();

}  // namespace v5::test
