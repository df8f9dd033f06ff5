#include "app/diagnostics.h"

#include <cstring>

void print_problem(std::ostream& err, const char* what, const char* file, int errnum) {
    err << "tritape: " << what << " '" << file << "': " << std::strerror(errnum) << std::endl;
}
