#include "app/diagnostics.h"

#include <cstring>

void print_problem(std::ostream& err, const char* what, const char* file, int errnum) {
    err << "tritape: " << what << " '" << file << "': " << std::strerror(errnum) << std::endl;
}

void print_note(std::ostream& err, const char* file, const std::string& text) {
    err << "tritape: note: '" << file << "': " << text << std::endl;
}
