/*
 * Prints the tool's fixed texts to the stream it is given: the banner, the usage lines and the
 * help. The functions keep no state and do not call each other; the help opens with an empty line
 * to stand apart from the usage lines before it.
 */
#include "app/usage.h"

#include "app/run.h"

void print_banner(std::ostream& out) {
    out << "TRITAPE v0.2" << std::endl;  // then the credit line
    out << "by the TRITAPE developers; three reads in, one good tape out" << std::endl;
    out << std::endl;
}

void print_usage(std::ostream& out) {
    out << "Use: TRITAPE file1.cas file2.cas file3.hex good.cas" << std::endl;
    out << "or" << std::endl;
    out << "Use: TRITAPE file1.cas file2.cas file3.hex good.cas -orgsp" << std::endl;
}

// The option names, file endings and gap lengths are plain text here, so a change to them in the
// code that acts on them has to be repeated here; the exit statuses are printed from their
// constants and follow by themselves. In the option table "--convert READ OUT", 18 characters
// after two spaces, sets the column where the descriptions start. Wrapped status lines are
// indented by five, which matches two spaces, a one-digit status and two spaces.
void print_help(std::ostream& out) {
    out << "\n"
           "Rebuilds one cassette image from three reads of the same tape. The first three\n"
           "names are the reads, the fourth the merged image to write. A fifth argument,\n"
           "any word such as -orgsp but a file's name or an option, keeps the gaps as they\n"
           "were read instead of snapping them to 250, 3000 or 20000 ms.\n"
           "\n"
           "Reads: a WAV, FLAC or Ogg recording is decoded, whatever its name. Otherwise a\n"
           "name ending in s or S is a CAS file and any other a hex dump; a CAS file named\n"
           "otherwise, and a hex dump named as a CAS file, are read by their content.\n"
           "Outputs: a name ending in .wav, .flac or .ogg (any case) is written as a\n"
           "recording, one ending in s or S as a CAS file, any other as a hex dump.\n"
           "\n"
           "Options, before the first name, each at most once:\n"
           "  -h, --help          print this help\n"
           "  --version           print the version\n"
           "  --keep-gaps         keep the gaps as they were read, as a fifth argument does\n"
           "  --map FILE          also write a map of the output's records to FILE\n"
           "  --convert READ OUT  write one read as it is, without a merge\n"
           "  --                  end the options; every argument after it is a name\n"
           "\n"
           "Exit status:\n"
        << "  " << EXIT_DONE
        << "  the output was written (or the help or the version was printed)\n"
        << "  " << EXIT_NOT_WRITTEN
        << "  the output was not written: it could not be, or it is one of the reads;\n"
           "     whatever was at its name is as it was\n"
        << "  " << EXIT_USAGE << "  wrong arguments; nothing was read or written\n"
        << "  " << EXIT_WRITTEN_BUT
        << "  the output was written, but something after it failed: standard output,\n"
           "     flushing its folder to disk, or the map"
        << std::endl;
}
