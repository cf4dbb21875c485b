// Failures of the core and of the matrix library as exceptions.
#include "api_internal.h"
#include "svdutil.h"

namespace flatrank {

std::string version() { return FLATRANK_VERSION; }

void throw_status(int status) { throw Error(flat_status_text(status)); }

static void throw_fatal(const char *message) { throw Error(message); }

FatalErrorsThrown::FatalErrorsThrown() : before_(svd_set_fatal_handler(throw_fatal)) {}

FatalErrorsThrown::~FatalErrorsThrown() { svd_set_fatal_handler(before_); }

Scorer::Scorer(int words, int rank) { check_status(make_split_scorer(words, rank, &w_)); }

}  // namespace flatrank
