// Failures of the core as exceptions.
#include "api_internal.h"

namespace flatrank {

std::string version() { return FLATRANK_VERSION; }

void throw_status(int status) { throw Error(flat_status_text(status)); }

Scorer::Scorer(int words, int rank) { check_status(make_split_scorer(words, rank, &w_)); }

}  // namespace flatrank
