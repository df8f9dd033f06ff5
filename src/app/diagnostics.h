// The one printer for messages to standard error: "tritape: what 'file': reason".
#pragma once

#include <ostream>
#include <string>

void print_problem(std::ostream& err, const char* what, const char* file, int errnum);
void print_problem(std::ostream& err, const char* what, const char* file,
                   const std::string& reason);
// "tritape: note: 'file': text"
void print_note(std::ostream& err, const char* file, const std::string& text);
