// What the tool says of itself: the banner every run begins with, the usage lines and the help.
#pragma once

#include <ostream>

// The version and the credit line, then an empty line.
void print_banner(std::ostream& out);

// The two usage lines.
void print_usage(std::ostream& out);

// The help after the usage lines: what the names are, the options and the exit statuses.
void print_help(std::ostream& out);
