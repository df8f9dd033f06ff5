// The README shows the demo run whole; it must stay what the tool prints.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_tapes.h"

namespace {

// Cuts out what stands between the two markers, without the fences of the code block. A missing
// marker gives "", which the test reports as a README without the block.
std::string readme_demo_output() {
    const Bytes bytes = read_file(std::string(SOURCE_DIR) + "/README.md");
    const std::string text(bytes.begin(), bytes.end());
    const std::string open = "<!-- demo-output -->\n```text\n",
                      close = "```\n<!-- /demo-output -->";
    const size_t start = text.find(open);
    const size_t end = text.find(close);
    // The order is checked too: with the closing marker first, the unsigned length below would
    // wrap round to a huge number.
    if (start == std::string::npos || end == std::string::npos || end < start) return "";
    return text.substr(start + open.size(), end - start - open.size());
}

TEST(Readme, DemoCommandPrintsWhatTheReadmeShowsAndRebuildsTheOriginal) {
    TempDir dir;
    std::filesystem::copy(std::string(SOURCE_DIR) + "/examples", dir.path("examples"));
    std::filesystem::create_directory(dir.path("build"));

    // The program runs inside the copy with relative names, because the names it is given appear
    // in its output and must match the README's.
    const RunResult result = run_program(
        {"examples/read1.cas", "examples/read2.cas", "examples/read3.hex", "build/merged.cas"},
        dir.dir());
    const std::string shown = readme_demo_output();
    ASSERT_FALSE(shown.empty()) << "README has no demo output block";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, shown);
    EXPECT_EQ(read_file(dir.path("build/merged.cas")),
              read_file(dir.path("examples/original.cas")));
}

}  // namespace
