// The one printer for messages to standard error: "tritape: what 'file': reason".
#pragma once

#include <ostream>

void print_problem(std::ostream& err, const char* what, const char* file, int errnum);
