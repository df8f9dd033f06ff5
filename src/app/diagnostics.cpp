#include "app/diagnostics.h"

#include <cstring>

#include "app/safe_text.h"

void print_message(std::ostream& err, const std::string& message) {
    err << "tritape: " << message << std::endl;
}

void print_problem(std::ostream& err, const char* what, const char* file, const char* reason) {
    print_message(err, std::string(what) + " '" + safe_text(file) + "': " + reason);
}

void print_problem(std::ostream& err, const char* what, const char* file, int errnum) {
    print_problem(err, what, file, std::strerror(errnum));
}

void print_note(std::ostream& err, const char* file, const std::string& text) {
    print_message(err, std::string("note: '") + safe_text(file) + "': " + text);
}
