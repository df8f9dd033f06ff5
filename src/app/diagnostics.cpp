/*
 * Builds each message as one line behind the program's name and flushes it. The string forms all
 * end in print_message, while a NoteLine is filled in place between start_note and its own
 * print_note.
 */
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

void start_note(NoteLine& note, const char* file, size_t text_room) {
    const std::string start = "tritape: note: '" + safe_text(file) + "': ";
    // And the line end.
    note.line.reset(new char[start.size() + text_room + 1]);
    std::memcpy(note.line.get(), start.data(), start.size());
    note.at = note.line.get() + start.size();
}

// The line end takes the byte start_note reserved beyond text_room, so text must stay within that
// room; print a note once, since this moves at.
void print_note(std::ostream& err, NoteLine& note) {
    *note.at++ = '\n';
    err.write(note.line.get(), note.at - note.line.get());
    err.flush();
}
