// Scores a decoder for the benchmarks: how many of a tape's records appear, byte for byte, in
// a decoder's output (a plain search for each record's bytes), so that another program's
// output and ours are scored by the same rule.
//
//   find_records TAPE.cas FILE            FILE is any decoder's raw output
//   find_records TAPE.cas RECORDING -d    RECORDING is decoded here, its records end to end
//
// Prints "FOUND of COUNT".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "audio/audio_reader.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "use: find_records TAPE.cas FILE [-d]\n");
        return 2;
    }
    std::unique_ptr<TapeImage> tape(new TapeImage);
    if (read_cas(*tape, argv[1]).error != 0) {
        std::fprintf(stderr, "find_records: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> haystack;
    if (argc > 3 && std::strcmp(argv[3], "-d") == 0) {
        std::unique_ptr<TapeImage> decoded(new TapeImage);
        read_recording(*decoded, argv[2]);
        for (const TapeRecord& record : decoded->records)
            haystack.insert(haystack.end(), record.data, record.data + record.length);
    } else {
        std::ifstream in(argv[2], std::ios::binary);
        haystack.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    uint32_t found = 0;
    for (const TapeRecord& record : tape->records) {
        found += std::search(haystack.begin(), haystack.end(), record.data,
                             record.data + record.length) != haystack.end();
    }
    std::printf("%u of %u\n", found, tape_count(*tape));
    return 0;
}
