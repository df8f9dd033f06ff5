#include "support/audio_tapes.h"

#include "audio/wav_writer.h"
#include "tape/cas_file.h"
#include "tape/image_file.h"

EXAMPLE_TAPE example_tape(uint32_t first_gap, uint32_t other_gaps) {
    EXAMPLE_TAPE tape{new_tape(), {}};
    const std::string path = std::string(SOURCE_DIR) + "/examples/original.cas";
    EXPECT_EQ(read_cas(*tape.image, path.c_str()).error, 0);
    EXPECT_EQ(tape_count(*tape.image), 39u);
    for (uint32_t i = 0; i < tape_count(*tape.image); ++i) {
        const TAPE_RECORD& r = tape.image->records[i];
        const uint32_t cap = i == 0 ? first_gap : other_gaps;
        tape.views.push_back({r.data, r.length, r.gap < cap ? r.gap : cap, r.baud});
    }
    return tape;
}

BYTES recording_bytes(const std::vector<AUDIO_RECORD_VIEW>& views, const char* title) {
    const size_t title_length = std::string(title).size();
    const size_t list = title_length ? 20 + ((title_length + 2) & ~size_t{1}) : 0;
    const size_t size = 44 + list + 2 * recording_samples(views.data(), views.size());
    std::unique_ptr<BYTE_SINK> sink(new BYTE_SINK);
    BYTES memory(size);
    sink_to_memory(*sink, memory.data(), memory.size());
    const AUDIO_WRITE_RESULT result = write_recording(views.data(), views.size(), title, *sink);
    EXPECT_EQ(result.error, 0);
    EXPECT_TRUE(sink_flush(*sink));
    memory.resize(sink->written);
    return memory;
}

std::vector<AUDIO_RECORD_VIEW> views_of(const std::vector<BYTES>& records,
                                        const std::vector<uint32_t>& gaps,
                                        const std::vector<uint32_t>& bauds) {
    std::vector<AUDIO_RECORD_VIEW> views;
    for (size_t i = 0; i < records.size(); ++i) {
        views.push_back(
            {records[i].data(), static_cast<uint32_t>(records[i].size()), gaps[i], bauds[i]});
    }
    return views;
}
