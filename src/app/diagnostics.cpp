#include "app/diagnostics.h"

#include <cstring>

void print_problem(std::ostream& err, const char* what, const char* file, int errnum) {
    print_problem(err, what, file, std::string(std::strerror(errnum)));
}

void print_problem(std::ostream& err, const char* what, const char* file,
                   const std::string& reason) {
    err << "tritape: " << what << " '" << file << "': " << reason << std::endl;
}

void print_note(std::ostream& err, const char* file, const std::string& text) {
    err << "tritape: note: '" << file << "': " << text << std::endl;
}
