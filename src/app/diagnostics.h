// The one printer for messages to standard error: "tritape: what 'file': reason". File names
// are printed as safe_text shows them.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

// The message as it is: text from the command line in it must already be safe_text.
void print_message(std::ostream& err, const std::string& message);

void print_problem(std::ostream& err, const char* what, const char* file, const char* reason);

// The reason is the errno's text.
void print_problem(std::ostream& err, const char* what, const char* file, int errnum);

// "tritape: note: 'file': text", for what a run did not keep or did not do as asked.
void print_note(std::ostream& err, const char* file, const std::string& text);

// A note put together in place, for notes that list many records: its room is taken once, its
// text written on from at (put_text, put_number), and the line handed on whole.
struct NoteLine {
    std::unique_ptr<char[]> line;
    char* at;
};

// "tritape: note: 'file': ", and room for text_room more bytes.
void start_note(NoteLine& note, const char* file, size_t text_room);

// The line as print_note prints it.
void print_note(std::ostream& err, NoteLine& note);
